// A page's fixed texts: each control that shows a text of the text table, and how the text goes
// onto it. A page's retranslate writes its rows in the language chosen, then the captions that
// follow its state.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class QWidget;

struct TextRow {
    enum Kind {
        Text,    // a label's or a button's caption
        Title,   // a group box's title
        Header,  // the horizontal header of column `column` of a table
        Window,  // a dialog's window title
        List,    // a combo list rebuilt in place from `entries`, keeping its position
        Refill,  // a combo list refilled by `refill` in the new language, keeping its position
    };
    QWidget* widget = nullptr;
    Kind kind = Text;
    QString key;
    int column = 0;
    QStringList entries;
    std::function<void()> refill;
};

namespace text_rows {

TextRow text(QWidget* w, const char* key);
TextRow title(QWidget* w, const char* key);
TextRow header(QWidget* table, int column, const char* key);
TextRow window(QWidget* w, const char* key);
TextRow list(QWidget* box, std::initializer_list<const char*> keys);
TextRow refill(QWidget* box, std::function<void()> fill);

// Writes one row in `language`. A caption that depends on an operation's state is no row: the
// page's retranslate writes it from that state.
void apply(const TextRow& row, int language);

}  // namespace text_rows
