/*
 * Keeps each entry's whole name as item data beside the short text on show, and marks remembered
 * network ports with a role of their own. That mark lets the address list be read back out of the
 * box, so the box itself holds the list between refills. fill rebuilds everything and restores the
 * selection by whole name. remember, stored_text and from_stored_text work on plain lists and keep
 * the order, latest first, that fill then shows.
 */
#include "app/port_box.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>

#include "link/network_port_name.h"

namespace port_box {

namespace {

// Marks the entries that are remembered network ports.
constexpr int kAddressRole = Qt::UserRole + 1;

}  // namespace

QString shown_name(const QString& name) {
    const QString last = network_port::short_name(name);
    if (network_port::is_network_name(name) || last == name)
        return last;
    // Pseudo-terminals are numbered: "pts/3" says more than "3".
    bool number = false;
    // Only the success flag matters here; the number itself is not used.
    last.toInt(&number);
    if (!number)
        return last;
    // Cuts the last part and its slash: "/dev/pts/3" has 10 characters, so the first 8,
    // "/dev/pts", remain and the result is "pts/3".
    const QString parent = network_port::short_name(name.left(name.size() - last.size() - 1));
    return parent + QLatin1Char('/') + last;
}

QString selected_name(const QComboBox& box) {
    const int index = box.currentIndex();
    const QString text = box.currentText();
    // In an editable box the index can still point at the old entry while other text is being
    // typed, so the entry counts only if its text matches. Otherwise the typed text is the name.
    if (index >= 0 && box.itemText(index) == text)
        return box.itemData(index).toString();
    return text.trimmed();
}

QString selected_tooltip(const QComboBox& box) {
    const int index = box.currentIndex();
    // The same test as in selected_name, so name and tooltip describe the same entry.
    if (index >= 0 && box.itemText(index) == box.currentText())
        return box.itemData(index, Qt::ToolTipRole).toString();
    return box.currentText().trimmed();
}

QStringList names(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemData(i).toString();
    return out;
}

bool select(QComboBox& box, const QString& name) {
    // Matches the whole name in the item data, as two ports can share a short form. When nothing
    // matches, the selection stays as it was.
    const int index = box.findData(name);
    if (index < 0)
        return false;
    box.setCurrentIndex(index);
    return true;
}

QStringList addresses(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        if (box.itemData(i, kAddressRole).toBool())
            out << box.itemData(i).toString();
    return out;
}

QString tooltip(const PortInfo& port) {
    QStringList lines{port.path.isEmpty() ? port.name : port.path};
    if (!port.by_id.isEmpty())
        lines << port_list::by_id_name(port);
    QStringList what;
    // A maker that merely repeats the description is listed once.
    for (const QString& text : {port.description, port.manufacturer})
        if (!text.isEmpty() && !what.contains(text))
            what << text;
    if (!what.isEmpty())
        lines << what.join(QStringLiteral(", "));
    QStringList usb;
    if (!port_list::usb_id(port).isEmpty())
        usb << QStringLiteral("USB ") + port_list::usb_id(port);
    if (!port.serial_number.isEmpty())
        usb << QStringLiteral("S/N ") + port.serial_number;
    if (!usb.isEmpty())
        lines << usb.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

void fill(QComboBox& box, const QList<PortInfo>& ports, const QStringList& addresses) {
    // Read before clear(), which discards the entries and the text this depends on.
    const QString selected = selected_name(box);
    // Text counts as typed when it is neither the current entry's text nor the whole name of any
    // entry; a whole name typed out ends up selecting its entry instead.
    const bool typed =
        box.isEditable() && box.findData(selected) < 0 && !box.currentText().isEmpty() &&
        (box.currentIndex() < 0 || box.itemText(box.currentIndex()) != box.currentText());
    box.clear();
    int widest = 0;
    const auto add = [&](const QString& name, const QString& tip, bool address) {
        box.addItem(shown_name(name), name);
        const int index = box.count() - 1;
        box.setItemData(index, tip, Qt::ToolTipRole);
        box.setItemData(index, address, kAddressRole);
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(name));
    };
    QStringList names;
    for (const PortInfo& port : ports) {
        if (names.contains(port.name))
            continue;
        names << port.name;
        add(port.name, tooltip(port), false);
    }
    // A name already listed as a machine port is not added again, and so does not carry the
    // address mark.
    for (const QString& name : addresses)
        if (!names.contains(name))
            add(name, name, true);
    // The box itself stays narrow; its open list is as wide as its widest entry.
    box.view()->setMinimumWidth(widest + 32);
    if (typed) {
        // The index is dropped first because that also clears the edit text; the typed name is put
        // back afterwards.
        box.setCurrentIndex(-1);
        box.setEditText(selected);
    } else if (!select(box, selected) && box.count() > 0) {
        box.setCurrentIndex(0);
    }
}

QStringList remember(const QStringList& addresses, const QString& name) {
    QStringList out;
    // Putting the name in front moves a known one up: remembering b in "a b" gives "b a". With
    // eight already stored, a new valid name pushes out the oldest.
    for (const QString& a : QStringList(name) + addresses) {
        if (network_port::parse(a) && !out.contains(a))
            out << a;
        if (out.size() == kRememberedAddresses)
            break;
    }
    return out;
}

QString stored_text(const QStringList& addresses) {
    return addresses.join(QLatin1Char(' '));
}

QStringList from_stored_text(const QString& stored) {
    // Commas separate too, because a hand-edited value with commas reaches here joined by ", ".
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList names = stored.split(separators, Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {};
    // The first name is split off and passed as the latest, so remember filters the list without
    // reordering it: "a b a" becomes "a b".
    const QString first = names.takeFirst();
    QStringList out = remember(names, first);
    return out;
}

}  // namespace port_box
