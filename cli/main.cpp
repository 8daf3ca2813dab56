// sensor-cli: the sensor's protocols without the window (see cli/cli_app.h).
#include <QCoreApplication>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    // Checked before anything opens a file: with standard output closed, the next descriptor
    // opened (Qt's own, or the port) would take its number and receive every output line.
    const QString closed = closed_standard_output();
    if (!closed.isEmpty()) {
        process_streams().err(
            QStringLiteral("sensor-cli: %1: nothing is done\n").arg(closed).toUtf8());
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sensor-cli"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return run_cli(args);
}
