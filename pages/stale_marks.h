// How a page shows that a value is old: its text greyed, with a tooltip naming the time of day
// of its last answer, and the count of unanswered requests beside an operation's status. These
// are the program's own additions beside the fixed texts, which they never change. Texts come
// from the text table in the language asked for; times from the program's clock.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace stale_marks {

// The local time of day "hh:mm:ss" of `seconds` on the program's clock (seconds since 1970).
QString time_of_day(double seconds);

// Why a value is greyed: "no answer since 10:42:07", or "no answer yet" when it never had one.
QString no_answer_text(std::optional<double> last_answer, int language);

// The count beside a status that keeps sending: "unanswered: 3"; empty for none.
QString unanswered_text(int count, int language);

// Greys the text of `widget` (its foreground colours become the disabled ones, the widget stays
// usable) and sets `why` as its tooltip; `stale` false gives both back.
void show_stale(QWidget& widget, bool stale, const QString& why = QString());

}  // namespace stale_marks
