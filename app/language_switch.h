// Switching the interface between Chinese and English while the program runs: the frame gives
// its rows (control → text key) and every page retranslates itself; one pass writes them all in
// a language, whatever language the window showed before.
// The same pass puts the stored language on the controls at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class AppContext;
class QWidget;

#include "pages/text_rows.h"

namespace language_switch {

// The frame's own fixed texts: the top bar, the serial-settings dialog and the search dialog.
// The pages write theirs in their retranslate.
std::vector<TextRow> text_map(AppContext& ctx);

// The version that follows the title in both languages.
QString window_title(int language);

}  // namespace language_switch

// The two radio handlers of the top bar: a tick switches the language, an untick does nothing.
void select_chinese(AppContext& ctx);
void select_english(AppContext& ctx);
