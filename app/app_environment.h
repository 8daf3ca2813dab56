// What the outside world gives the program: the serial backend, the port enumeration, the
// clock and the diagnostic console. Production uses the defaults; tests and the demo inject
// their own.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "link/serial_backend.h"

struct AppEnvironment {
    SerialBackendFactory backend_factory;         // default: Qt Serial Port
    std::function<QStringList()> list_ports;      // default: the system's serial ports
    std::function<double()> clock;                // default: program_seconds()
    std::function<void(const QString&)> console;  // default: a line on standard output
    int port_refresh_ms = 2000;                   // port-list timer interval

    // Fills every empty member with its production default.
    AppEnvironment with_defaults() const;
};

// The system's serial ports, by device name.
QStringList system_serial_ports();
// One UTF-8 line on standard output.
void stdout_console_line(const QString& line);
