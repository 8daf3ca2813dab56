// The program with extra entries in its port list, so that every page can be tried without
// hardware: the device paths given as arguments, or, with none, a simulated sensor served
// in-process on a new pseudo-terminal.
#include <QStringList>
#include <cstdio>
#include <memory>

#include "app/debug_main.h"
#include "sim/sim_pty.h"

int main(int argc, char** argv) {
    // Device paths are absolute (/dev/ttyUSB0, /dev/pts/3); every other argument is Qt's.
    QStringList extra;
    int qt_argc = 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '/')
            extra << QString::fromLocal8Bit(argv[i]);
        else
            argv[qt_argc++] = argv[i];
    }
    std::unique_ptr<sim::SimPty> sensor;
    if (extra.isEmpty()) {
        sensor = std::make_unique<sim::SimPty>();
        QString error;
        if (!sensor->start(&error)) {
            std::fprintf(stderr, "the simulated sensor could not start: %s\n", qPrintable(error));
            return 1;
        }
        extra << sensor->slave_path();
        std::printf("simulated sensor on %s (9600 baud, Modbus address 1)\n",
                    qPrintable(sensor->slave_path()));
        std::fflush(stdout);
    }
    AppEnvironment env;
    env.list_ports = [extra] { return extra + system_serial_ports(); };
    return run_app(qt_argc, argv, env);
}
