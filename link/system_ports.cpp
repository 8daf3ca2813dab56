#include "link/system_ports.h"

#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <memory>

#include "link/port_list.h"

QMap<QString, QString> device_links(const QString& folder) {
    QMap<QString, QString> links;
    const QDir dir(folder);
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        const QString device = link.canonicalFilePath();
        // The first name of a device is kept (an adapter with several interfaces has one per
        // interface, each leading to its own device).
        if (!device.isEmpty() && !links.contains(device))
            links.insert(device, link.absoluteFilePath());
    }
    return links;
}

QList<PortInfo> system_serial_ports() {
    const QMap<QString, QString> by_id = device_links(QStringLiteral("/dev/serial/by-id"));
    QList<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortInfo p;
        p.name = info.portName();
        p.path = info.systemLocation().isEmpty() ? QStringLiteral("/dev/") + p.name
                                                 : info.systemLocation();
        const QString device = QFileInfo(p.path).canonicalFilePath();
        p.by_id = by_id.value(device.isEmpty() ? p.path : device);
        if (info.hasVendorIdentifier())
            p.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            p.product_id = info.productIdentifier();
        p.manufacturer = info.manufacturer();
        p.description = info.description();
        p.serial_number = info.serialNumber();
        ports << p;
    }
    return ports;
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

PortEnumeration cached_system_serial_ports() {
    auto cache = std::make_shared<port_list::Cache>();
    return [cache] { return cache->get(device_folders_stamp(), system_serial_ports); };
}
