#include "link/system_ports.h"

#include <sys/stat.h>
#include <QSerialPortInfo>
#include <memory>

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
