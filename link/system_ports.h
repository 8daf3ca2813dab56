// The system's serial ports: their names, and a cache that enumerates them again only when a
// device folder changed (an adapter plugged in or out).
#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

// The system's serial ports, by device name.
QStringList system_serial_ports();
// The change times of the device folders, as one comparable value; empty when none is there.
QByteArray device_folders_stamp();
// system_serial_ports(), enumerated again only when device_folders_stamp() moved.
std::function<QStringList()> cached_system_serial_ports();
