// Switching the interface between Chinese and English while the program runs: the frame and
// every page give their rows (control → text key), and one pass writes them in a language.
// The same pass puts the stored language on the controls at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class AppContext;
class QWidget;

#include "pages/text_rows.h"

namespace language_switch {

// The whole table in the order of a pass: the top bar, the pages from the last tab to the
// first (each with its dialogs), then the serial-settings dialog.
std::vector<TextRow> text_map(AppContext& ctx);

// The version that follows the title in both languages.
QString window_title(int language);

}  // namespace language_switch

// The two radio handlers of the top bar: a tick switches the language, an untick does nothing.
void select_chinese(AppContext& ctx);
void select_english(AppContext& ctx);
