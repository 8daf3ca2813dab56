#include "app/debug_main.h"

int main(int argc, char** argv) {
    return run_app(argc, argv, AppEnvironment());
}
