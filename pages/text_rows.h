// A page's rows of the language pass: each control that shows a text of the text table, and
// how the text goes onto it. The shell's language pass writes the rows of the frame and of
// every page in the language chosen.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QWidget;

struct TextRow {
    enum Kind {
        Text,     // a label's or a button's caption
        Title,    // a group box's title
        Header,   // the horizontal header of column `column` of a table
        Window,   // a dialog's window title
        Caption,  // a state caption: idle `key`, running `running`
        List,     // a combo list rebuilt in place from `entries`, keeping its position
        Refill,   // a combo list refilled by `refill` in the new language, keeping its position
    };
    QWidget* widget = nullptr;
    Kind kind = Text;
    QString key;
    QString running;
    int column = 0;
    QStringList entries;
    std::function<void()> refill;
};

namespace text_rows {

TextRow text(QWidget* w, const char* key);
TextRow title(QWidget* w, const char* key);
TextRow header(QWidget* table, int column, const char* key);
TextRow window(QWidget* w, const char* key);
TextRow caption(QWidget* w, const char* idle, const char* running);
TextRow list(QWidget* box, std::initializer_list<const char*> keys);
TextRow refill(QWidget* box, std::function<void()> fill);

// Writes one row in `language`; `from` is the language the controls show now (state captions
// keep their state across the switch).
void apply(const TextRow& row, int from, int language);

}  // namespace text_rows
