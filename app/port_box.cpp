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
    last.toInt(&number);
    if (!number)
        return last;
    const QString parent = network_port::short_name(name.left(name.size() - last.size() - 1));
    return parent + QLatin1Char('/') + last;
}

QString selected_name(const QComboBox& box) {
    const int index = box.currentIndex();
    const QString text = box.currentText();
    if (index >= 0 && box.itemText(index) == text)
        return box.itemData(index).toString();
    return text.trimmed();
}

QStringList names(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemData(i).toString();
    return out;
}

bool select(QComboBox& box, const QString& name) {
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

void fill(QComboBox& box, const QStringList& ports, const QStringList& addresses) {
    const QString selected = selected_name(box);
    const bool typed =
        box.isEditable() && box.findData(selected) < 0 && !box.currentText().isEmpty() &&
        (box.currentIndex() < 0 || box.itemText(box.currentIndex()) != box.currentText());
    box.clear();
    int widest = 0;
    const auto add = [&](const QString& name, bool address) {
        box.addItem(shown_name(name), name);
        const int index = box.count() - 1;
        box.setItemData(index, name, Qt::ToolTipRole);
        box.setItemData(index, address, kAddressRole);
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(name));
    };
    for (const QString& name : ports)
        add(name, false);
    for (const QString& name : addresses)
        if (!ports.contains(name))
            add(name, true);
    // The box itself stays narrow; its list shows whole names.
    box.view()->setMinimumWidth(widest + 32);
    if (typed) {
        box.setCurrentIndex(-1);
        box.setEditText(selected);
    } else if (!select(box, selected) && box.count() > 0) {
        box.setCurrentIndex(0);
    }
}

QStringList remember(const QStringList& addresses, const QString& name) {
    QStringList out;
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
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList names = stored.split(separators, Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {};
    const QString first = names.takeFirst();
    QStringList out = remember(names, first);
    return out;
}

}  // namespace port_box
