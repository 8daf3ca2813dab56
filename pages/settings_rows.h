// A page's rows of config.ini: each key the page remembers, how a stored text is put back on
// its control and what is written at exit. The shell's settings pass goes over the rows of
// every page; the keys and their value forms are those of the file as users have it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QLineEdit;
class QTextEdit;

struct SettingsRow {
    QString key;
    // Called with the stored text when the file holds the key.
    std::function<void(const QString& stored)> load;
    // The text to write; nothing keeps the value the file holds.
    std::function<std::optional<QString>()> save;
};

namespace settings_rows {

// The forms of a stored switch.
QString bool_text(bool on);  // "true" / "false"

// A field's text; a field that only accepts some input keeps its text unless the stored value
// is one it would accept.
SettingsRow field(const QString& key, QLineEdit* box);
// The entry with the stored text; no match leaves the selection as it is.
SettingsRow entry(const QString& key, QComboBox* box);
// A box that is checked for anything but the exact text "false".
SettingsRow checked_unless_false(const QString& key, QAbstractButton* box);
// A slider's whole number; anything else leaves it where it is.
SettingsRow number(const QString& key, QAbstractSlider* slider);
// A text box's whole plain text.
SettingsRow plain_text(const QString& key, QTextEdit* box);

// The whole number a stored text holds (blanks around it allowed).
std::optional<int> whole_number(const QString& stored);

}  // namespace settings_rows
