// Switching the interface between Chinese and English while the program runs: the frame and
// the dialogs of the shell and every page retranslate themselves, in whatever language the
// window showed before. The same pass puts the stored language on the controls at start-up.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "pages/language.h"
#include "pages/text_rows.h"

class AppContext;

namespace language_switch {

// The fixed texts the shell writes by rows: the sensor search's. The frame, its dialogs and the
// pages write theirs in their retranslate.
std::vector<TextRow> text_map(AppContext& ctx);

}  // namespace language_switch

// The top bar's language radios: a tick switches the language.
void choose_language(AppContext& ctx, Language language);
