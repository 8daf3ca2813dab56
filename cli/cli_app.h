// sensor-cli: the sensor's protocols without the window, for production lines and scripts.
// run_cli parses a command line, runs the command on every port it names (each in its own
// link thread, in parallel) and returns the exit status: 0 when every port succeeded, 1 when
// any failed, 2 for a usage error, 130 when it was interrupted. Needs a QCoreApplication (or
// QApplication).
#pragma once

#include <QStringList>
#include <functional>

#include "cli/cli_output.h"
#include "link/port_list.h"
#include "link/serial_backend.h"
#include "link/whole_file.h"

struct CliEnvironment {
    CliStreams streams;                    // default: the process's standard streams
    SerialBackendFactory backend_factory;  // default: Qt Serial Port
    PortEnumeration list_ports;            // default: the window's enumeration
    std::function<double()> clock;         // default: program_seconds
    std::function<qint64()> wall_clock;    // ms since 1970 UTC; default: the system's clock
    // How files are saved; default: the system's calls.
    const whole_file::FileCalls* file_calls = nullptr;
};

// The exit status of a command stopped by Ctrl+C or SIGTERM (128 + SIGINT, as a shell gives).
constexpr int kInterruptedStatus = 130;

// `args` without the program name.
int run_cli(const QStringList& args, const CliEnvironment& environment = CliEnvironment());
