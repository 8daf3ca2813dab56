// Change detection of the port enumeration. Pure.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace port_list {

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
    QStringList get(const QByteArray& stamp, const std::function<QStringList()>& enumerate) {
        if (stamp.isEmpty() || !valid_ || stamp != stamp_) {
            list_ = enumerate();
            stamp_ = stamp;
            valid_ = !stamp.isEmpty();
        }
        return list_;
    }

  private:
    QByteArray stamp_;
    QStringList list_;
    bool valid_ = false;
};

}  // namespace port_list
