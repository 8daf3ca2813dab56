// What the outside world gives the program: the serial backend, the port enumeration, the
// clock and the diagnostic console. Production uses the defaults; tests and the demo inject
// their own.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "link/serial_backend.h"
#include "link/system_ports.h"
#include "link/whole_file.h"

struct AppEnvironment {
    SerialBackendFactory backend_factory;         // default: make_port_backend()
    PortEnumeration list_ports;                   // default: cached_system_serial_ports()
    std::function<double()> clock;                // default: program_seconds()
    std::function<void(const QString&)> console;  // default: stdout_console()
    int port_refresh_ms = 2000;                   // port-list timer interval
    // How long the GUI thread waits for a port operation, and for the link thread at exit.
    int link_bound_ms = 3000;
    // Run at exit when the link thread is stuck in a port operation (a hung adapter driver):
    // what it uses cannot be freed while it runs. Default: end the process at once. A
    // replacement that returns must have ended the link thread (LinkThread::join).
    std::function<void()> hung_link_exit;
    // The one-second cycles: the parameter page's frequency operations and the waveform
    // page's requests. Tests that follow a sequence of frames rather than its pace shorten them.
    double frequency_cycle_seconds = 1.0;
    double wave_cycle_seconds = 1.0;
    // How files are saved (config.ini): the system's calls, or a test's that fail.
    const whole_file::FileCalls* file_calls = nullptr;  // default: whole_file::system_calls()

    // Fills every empty member with its production default.
    AppEnvironment with_defaults() const;
};

// Names the system's time zone file in TZ when TZ is unset (before any thread starts). With TZ
// unset the C library checks /etc/localtime on every local-time conversion, and painting the
// window makes several of those per frame of a stream; the zone is the same either way.
void settle_time_zone();
// The diagnostic console on standard output: UTF-8 lines written by a thread of their own
// (see ConsoleWriter), so that a stalled output never blocks the program.
std::function<void(const QString&)> stdout_console();
// The same on another file descriptor.
std::function<void(const QString&)> fd_console(int fd);
