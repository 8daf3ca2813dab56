#include <QGuiApplication>
#include <cstdio>

#include "app/shell.h"
#include "app/window_options.h"

int main(int argc, char** argv) {
    // Answered before any window: no display is needed.
    if (const auto text = window_options::answer(window_options::Program::Window, argc, argv)) {
        std::fputs(text->toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velkor.SensorAssistant"));
    return run_app(argc, argv, AppEnvironment());
}
