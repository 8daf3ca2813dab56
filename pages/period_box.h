// A period box (whole milliseconds) that the link thread reads through a copy.
#pragma once

#include <QLineEdit>
#include <functional>

// Hands `keep` the last whole number `box` holds, now and after each change, then calls
// `changed`: a text that is not a whole number keeps the last one, so the cycle never becomes
// garbage while the user is typing.
inline void keep_period(QLineEdit* box, std::function<void(int)> keep,
                        std::function<void()> changed) {
    bool ok = false;
    const int now = box->text().trimmed().toInt(&ok);
    if (ok)
        keep(now);
    QObject::connect(box, &QLineEdit::textChanged, box,
                     [keep = std::move(keep), changed = std::move(changed)](const QString& t) {
                         bool ok = false;
                         const int v = t.trimmed().toInt(&ok);
                         if (ok) {
                             keep(v);
                             if (changed)
                                 changed();
                         }
                     });
}
