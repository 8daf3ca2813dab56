#include "app/app_environment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QSerialPortInfo>

#include <cstdlib>
#include <memory>

#include "app/console_writer.h"
#include "link/clock.h"
#include "link/port_list.h"

QStringList system_serial_ports() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

QByteArray device_folders_stamp() {
    // A device node appears or goes in /dev (and its links in /dev/serial) when an adapter is
    // plugged in or out; the change times of these folders move with it.
    QByteArray stamp;
    for (const char* folder : {"/dev", "/dev/serial", "/dev/serial/by-id", "/dev/serial/by-path"}) {
        struct stat st {};
        if (::stat(folder, &st) != 0) {
            stamp += "-;";
            continue;
        }
        stamp += QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)) + '.' +
                 QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_nsec)) + '.' +
                 QByteArray::number(static_cast<qlonglong>(st.st_ctim.tv_sec)) + '.' +
                 QByteArray::number(static_cast<qlonglong>(st.st_ctim.tv_nsec)) + '.' +
                 QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ';';
    }
    return stamp;
}

std::function<QStringList()> cached_system_serial_ports() {
    auto cache = std::make_shared<port_list::Cache>();
    return [cache] { return cache->get(device_folders_stamp(), system_serial_ports); };
}

void settle_time_zone() {
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

std::function<void(const QString&)> stdout_console() {
    return fd_console(STDOUT_FILENO);
}

std::function<void(const QString&)> fd_console(int fd) {
    // Shared by every copy of the function; the writer ends with the last copy.
    auto writer = std::make_shared<ConsoleWriter>(fd);
    return [writer](const QString& line) { writer->post(line); };
}

AppEnvironment AppEnvironment::with_defaults() const {
    AppEnvironment env = *this;
    if (!env.backend_factory)
        env.backend_factory = [] { return make_qt_serial_backend(); };
    if (!env.list_ports)
        env.list_ports = cached_system_serial_ports();
    if (!env.clock)
        env.clock = program_seconds;
    if (!env.hung_link_exit)
        env.hung_link_exit = [] {
            // The console line saying why gets a moment to be written.
            ::usleep(200 * 1000);
            std::_Exit(1);
        };
    if (!env.console)
        env.console = stdout_console();
    return env;
}
