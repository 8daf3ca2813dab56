// A period box (whole milliseconds) that the link thread reads through a copy.
#pragma once

#include <QLineEdit>
#include <atomic>
#include <functional>

// Keeps `value` at the last whole number `box` held, and calls `changed` after each update: a
// text that is not a whole number keeps the last one, so the cycle never becomes garbage while
// the user is typing.
inline void keep_period(QLineEdit* box, std::atomic<int>& value, std::function<void()> changed) {
    bool ok = false;
    const int now = box->text().trimmed().toInt(&ok);
    if (ok)
        value = now;
    QObject::connect(box, &QLineEdit::textChanged, box,
                     [&value, changed = std::move(changed)](const QString& t) {
                         bool ok = false;
                         const int v = t.trimmed().toInt(&ok);
                         if (ok) {
                             value = v;
                             if (changed)
                                 changed();
                         }
                     });
}
