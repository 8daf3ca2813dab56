// sensor-cli: the sensor's protocols without the window (see cli/cli_app.h).
#include <QCoreApplication>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sensor-cli"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return run_cli(args);
}
