#include "app/app_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/console_writer.h"
#include "link/clock.h"
#include "link/network_backend.h"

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
        env.backend_factory = [] { return make_port_backend(); };
    if (!env.list_ports)
        env.list_ports = cached_system_serial_ports();
    if (!env.clock)
        env.clock = program_seconds;
    if (!env.file_calls)
        env.file_calls = &whole_file::system_calls();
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
