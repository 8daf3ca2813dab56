// The top bar's port box: the machine's ports, then the network ports used before. The box is
// narrow, so each entry shows a short form of its name (host:port, or the last part of a
// path) with the whole name as its data; its tooltip adds what the system knows of the
// adapter (its /dev/serial/by-id name, USB ids, maker, description and serial number), so
// that identical adapters can be told apart. A name typed into the box is taken as it stands.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include "link/port_list.h"

namespace port_box {

// How many network ports are remembered, the latest first.
constexpr int kRememberedAddresses = 8;

// The short form an entry shows.
QString shown_name(const QString& name);

// The tooltip of a port's entry: its whole path, then each thing the system knows of it on a
// line of its own. Pure.
QString tooltip(const PortInfo& port);

// Fills the box with `ports`, then `addresses`. The entry that was selected stays selected,
// and a name being typed stays in the box.
void fill(QComboBox& box, const QList<PortInfo>& ports, const QStringList& addresses);
// The whole name of the selected entry, or the name typed into the box.
QString selected_name(const QComboBox& box);
// The tooltip of the selected entry, or the name typed into the box.
QString selected_tooltip(const QComboBox& box);
// Selects the entry of `name`; false when the box has none.
bool select(QComboBox& box, const QString& name);
// The whole names of every entry, in the box's order.
QStringList names(const QComboBox& box);
// The network ports the box lists after the machine's ports.
QStringList addresses(const QComboBox& box);

// `addresses` with `name` first; only valid network port names, each once, at most
// kRememberedAddresses. Pure.
QStringList remember(const QStringList& addresses, const QString& name);
// The remembered addresses in a config.ini value (names separated by blanks), and back.
QString stored_text(const QStringList& addresses);
QStringList from_stored_text(const QString& stored);

}  // namespace port_box
