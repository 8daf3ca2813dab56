// The port enumeration: what the system knows of each serial port, and its change detection.
// Pure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One serial port as the system knows it. Only the name is sure; a USB adapter usually also
// has the rest.
struct PortInfo {
    QString name;   // the device name the port list shows ("ttyUSB0")
    QString path;   // the device ("/dev/ttyUSB0")
    QString by_id;  // its link in /dev/serial/by-id (the whole path); empty: none
    std::optional<quint16> vendor_id;   // USB vendor id
    std::optional<quint16> product_id;  // USB product id
    QString manufacturer;
    QString description;
    QString serial_number;  // the adapter's USB serial number

    bool operator==(const PortInfo& o) const;
    bool operator!=(const PortInfo& o) const { return !(*this == o); }
};

// Gives the system's ports; injected, so that a test gives its own.
using PortEnumeration = std::function<QList<PortInfo>()>;

namespace port_list {

// Ports known only by their names (a name with a '/' is its own path, a bare one is in /dev).
QList<PortInfo> named(const QStringList& names);
// The names of `ports`, in order.
QStringList names(const QList<PortInfo>& ports);
// "0403:6001"; empty when the ids are not known.
QString usb_id(const PortInfo& port);
// The last part of the by-id link ("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"); empty: none.
QString by_id_name(const PortInfo& port);

// What a port name given by a user leads to among `ports`: "serial:NUMBER" (the adapter with
// that USB serial number) or the name of a /dev/serial/by-id link, with or without its folder.
struct Resolved {
    QString path;          // the device; empty when the name names no known port
    bool by_name = false;  // the name was one of those forms (otherwise it is taken as it is)
};
Resolved resolve(const QString& name, const QList<PortInfo>& ports);
// The serial numbers of `ports` that have one.
QStringList serial_numbers(const QList<PortInfo>& ports);

// The list has changed when its length differs or any device name differs from the one at
// the same position: the same ports in another order count as a change.
inline bool changed(const QStringList& previous, const QStringList& now) {
    return previous != now;
}

// The last enumeration, kept while the device folders stay as they were. Enumerating every
// serial device costs thousands of system calls; looking at the folders costs a few, so the
// periodic refresh enumerates again only when a folder's stamp (its change times) moved.
class Cache {
  public:
    // The list for the folders' current `stamp`: the kept one when the stamp is the one it
    // was taken at, otherwise a fresh enumeration. An empty stamp (the folders could not be
    // looked at) always enumerates.
    QList<PortInfo> get(const QByteArray& stamp, const PortEnumeration& enumerate) {
        if (stamp.isEmpty() || !valid_ || stamp != stamp_) {
            list_ = enumerate();
            stamp_ = stamp;
            valid_ = !stamp.isEmpty();
        }
        return list_;
    }

  private:
    QByteArray stamp_;
    QList<PortInfo> list_;
    bool valid_ = false;
};

}  // namespace port_list
