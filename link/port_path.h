// Where a port's name leads: the device file it names, and that file's own path.
#pragma once

#include <QString>

namespace port_path {

// A name with a '/' in it is a path as given (relative to the working folder or absolute);
// a bare name such as "ttyUSB0" is a device under /dev.
QString device_path(const QString& name);

// The device itself: the path with every symbolic link resolved (/dev/serial/by-id/... leads to
// /dev/ttyUSB0). The device path as given when it does not exist.
QString canonical_path(const QString& name);

}  // namespace port_path
