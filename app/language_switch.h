// Switching the interface between Chinese and English while the program runs: one table maps
// every control of the main window and its dialogs to its text key, and one pass writes the
// table in a language. The same pass puts the stored language on the controls at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class AppContext;
class QWidget;

namespace language_switch {

// One row of the control-to-key table.
struct TextRow {
    enum Kind {
        Text,     // a label's or a button's caption
        Title,    // a group box's title
        Tab,      // the tab title of a page (`widget` is the page)
        Header,   // the horizontal header of column `column` of a table
        Window,   // a dialog's window title
        Caption,  // a state caption: idle `key`, running `running`
        List,     // a combo list rebuilt in place from `entries`, keeping its position
        Models,   // the model box, refilled by the model lister, keeping its position
    };
    QWidget* widget = nullptr;
    Kind kind = Text;
    QString key;
    QString running;
    int column = 0;
    QStringList entries;
};

// The whole table in the order of a pass: top bar, pages 5 to 0, then the protocol dialog,
// the model editor, the Modbus write dialog and the serial-settings dialog.
std::vector<TextRow> text_map(AppContext& ctx);

// The version that follows the title in both languages.
QString window_title(int language);

}  // namespace language_switch

// The two radio handlers of the top bar: a tick switches the language, an untick does nothing.
void lan_select_Chinese(AppContext& ctx);
void lan_select_Enlish(AppContext& ctx);
