// Switching the interface between Chinese and English while the program runs: the frame and
// the dialogs of the shell write their own texts; every page gives its rows (control → text
// key), and one pass writes them in a language. The same pass puts the stored language on the
// controls at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "pages/language.h"
#include "pages/text_rows.h"

class AppContext;

namespace language_switch {

// The pages' rows in the order of a pass: the pages from the last tab to the first (each with
// its dialogs), then the sensor search's.
std::vector<TextRow> text_map(AppContext& ctx);

}  // namespace language_switch

// The top bar's language radios: a tick switches the language.
void choose_language(AppContext& ctx, Language language);
