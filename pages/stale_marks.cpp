/*
 * Formats the time and count texts and greys a widget through its palette. The functions keep
 * nothing between calls; the widget's own palette and tooltip are what changes, so taking the grey
 * away also discards a palette set on the widget before.
 */
#include "pages/stale_marks.h"

#include <QDateTime>
#include <QPalette>
#include <QWidget>
#include <cmath>

#include "pages/texts.h"

namespace stale_marks {

QString time_of_day(double seconds) {
    // floor rounds down for times before 1970 too: -0.0005 s becomes -1 ms, where a bare cast
    // would give 0.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)))
        .toString(QStringLiteral("HH:mm:ss"));
}

QString no_answer_text(std::optional<double> last_answer, int language) {
    if (!last_answer)
        return texts::text_for(QStringLiteral("尚无应答"), language);
    return texts::text_for(QStringLiteral("无应答起始"), language).arg(time_of_day(*last_answer));
}

QString unanswered_text(int count, int language) {
    if (count <= 0)
        return QString();
    return texts::text_for(QStringLiteral("未应答次数"), language).arg(count);
}

void show_stale(QWidget& widget, bool stale, const QString& why) {
    if (!stale) {
        // An empty palette resolves nothing: the widget takes its parent's colours again.
        widget.setPalette(QPalette());
        widget.setToolTip(QString());
        return;
    }
    QPalette palette = widget.palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // The Disabled group is only read, so marking an already grey widget again gives the same
        // grey.
        const QColor grey = palette.color(QPalette::Disabled, role);
        palette.setColor(QPalette::Active, role, grey);
        palette.setColor(QPalette::Inactive, role, grey);
    }
    widget.setPalette(palette);
    widget.setToolTip(why);
}

}  // namespace stale_marks
