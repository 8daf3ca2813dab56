/*
 * Answers questions about a list of ports handed in by the caller: their names, USB ids and serial
 * numbers, and which device a user's words lead to. Resolving compares with that list alone and
 * looks at no device folder, so the answer is only as fresh as the list. Where several ports
 * match, the first one wins.
 */
#include "link/port_list.h"

#include "link/port_path.h"

bool PortInfo::operator==(const PortInfo& o) const {
    return name == o.name && path == o.path && by_id == o.by_id && vendor_id == o.vendor_id &&
           product_id == o.product_id && manufacturer == o.manufacturer &&
           description == o.description && serial_number == o.serial_number;
}

namespace port_list {

namespace {

const QLatin1String kSerialPrefix("serial:");
const QLatin1String kByIdFolder("/dev/serial/by-id/");

}  // namespace

QList<PortInfo> named(const QStringList& names) {
    QList<PortInfo> ports;
    for (const QString& name : names) {
        PortInfo p;
        p.name = name;
        p.path = port_path::device_path(name);
        ports << p;
    }
    return ports;
}

QStringList names(const QList<PortInfo>& ports) {
    QStringList out;
    for (const PortInfo& p : ports)
        out << p.name;
    return out;
}

QString usb_id(const PortInfo& port) {
    if (!port.vendor_id || !port.product_id)
        return {};
    return QStringLiteral("%1:%2")
        .arg(*port.vendor_id, 4, 16, QLatin1Char('0'))
        .arg(*port.product_id, 4, 16, QLatin1Char('0'));
}

QString by_id_name(const PortInfo& port) {
    // Without a slash lastIndexOf gives -1, so the whole text is kept and an empty link stays
    // empty.
    return port.by_id.mid(port.by_id.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList serial_numbers(const QList<PortInfo>& ports) {
    QStringList out;
    for (const PortInfo& p : ports)
        if (!p.serial_number.isEmpty() && !out.contains(p.serial_number))
            out << p.serial_number;
    return out;
}

Resolved resolve(const QString& name, const QList<PortInfo>& ports) {
    Resolved r;
    if (name.startsWith(kSerialPrefix)) {
        // Set before the search, so an unknown serial number gives by_name with an empty path. A
        // by-id name sets it only on a match; an unknown one is left to be taken as it is.
        r.by_name = true;
        const QString serial = name.mid(kSerialPrefix.size());
        // The empty test keeps a bare "serial:" from matching a port that has no serial number.
        for (const PortInfo& p : ports)
            if (!serial.isEmpty() && p.serial_number == serial) {
                r.path = p.path;
                break;
            }
        return r;
    }
    // The adapter's name in /dev/serial/by-id, with or without the folder.
    const QString link = name.startsWith(kByIdFolder) ? name.mid(kByIdFolder.size()) : name;
    // A slash left after the folder is cut off means some other path, such as "/dev/ttyUSB0".
    if (link.isEmpty() || link.contains(QLatin1Char('/')))
        return r;
    for (const PortInfo& p : ports)
        if (!p.by_id.isEmpty() && by_id_name(p) == link) {
            r.by_name = true;
            r.path = p.path;
            break;
        }
    return r;
}

}  // namespace port_list
