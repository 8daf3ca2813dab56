#include <QGuiApplication>

#include "app/shell.h"

int main(int argc, char** argv) {
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velkor.SensorAssistant"));
    return run_app(argc, argv, AppEnvironment());
}
