#include "app/app_environment.h"

#include <QSerialPortInfo>
#include <cstdio>

#include "link/clock.h"

QStringList system_serial_ports() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

void stdout_console_line(const QString& line) {
    // One write per line, so lines of the two threads never interleave.
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fflush(stdout);
}

AppEnvironment AppEnvironment::with_defaults() const {
    AppEnvironment env = *this;
    if (!env.backend_factory)
        env.backend_factory = [] { return make_qt_serial_backend(); };
    if (!env.list_ports)
        env.list_ports = system_serial_ports;
    if (!env.clock)
        env.clock = program_seconds;
    if (!env.console)
        env.console = stdout_console_line;
    return env;
}
