/*
 * Turns a port's name into a path and follows links to the device behind it.
 */
#include "link/port_path.h"

#include <QFileInfo>

namespace port_path {

QString device_path(const QString& name) {
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

QString canonical_path(const QString& name) {
    const QString path = device_path(name);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Qt gives an empty canonical path when the file does not exist.
    return canonical.isEmpty() ? path : canonical;
}

}  // namespace port_path
