// The system's serial ports, with what the system knows of each (Qt Serial Port's port
// information and the links in /dev/serial/by-id), and a cache that enumerates them again only
// when a device folder changed (an adapter plugged in or out).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "link/port_list.h"

// The system's serial ports.
QList<PortInfo> system_serial_ports();
// The links in `folder` by the device each leads to: canonical device path -> link path.
QMap<QString, QString> device_links(const QString& folder);
// The change times of the device folders, as one comparable value; empty when none is there.
QByteArray device_folders_stamp();
// system_serial_ports(), enumerated again only when device_folders_stamp() moved.
PortEnumeration cached_system_serial_ports();
