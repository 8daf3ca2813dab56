// Change detection of the port enumeration. Pure.
#pragma once

#include <QStringList>

namespace port_list {

// The list has changed when its length differs or any device name differs from the one at
// the same position: the same ports in another order count as a change.
inline bool changed(const QStringList& previous, const QStringList& now) {
    return previous != now;
}

}  // namespace port_list
