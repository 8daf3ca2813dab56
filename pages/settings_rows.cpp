/*
 * Builds the rows that tie a key to a control, each with a pair of lambdas: load puts a stored
 * text back, save reads the control at the moment it is called. The lambdas hold the bare control
 * pointer, so a row must not be used after its control is gone. Here save always returns a text,
 * and a load that cannot use the stored text leaves the control alone.
 */
#include "pages/settings_rows.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QValidator>

namespace settings_rows {

QString bool_text(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<int> whole_number(const QString& stored) {
    bool ok = false;
    // Empty, fractional and overflowing texts clear ok: " 42 " gives 42, "4.5" gives nothing.
    const int value = stored.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

SettingsRow field(const QString& key, QLineEdit* box) {
    return {key,
            [box](const QString& stored) {
                // validate may rewrite its argument, so it works on a copy; Intermediate is
                // refused just like Invalid.
                QString value = stored;
                if (const QValidator* v = box->validator()) {
                    int pos = 0;
                    if (v->validate(value, pos) != QValidator::Acceptable)
                        return;
                }
                box->setText(value);
            },
            [box] { return std::optional<QString>(box->text()); }};
}

SettingsRow entry(const QString& key, QComboBox* box) {
    return {key,
            [box](const QString& stored) {
                const int index = box->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (index >= 0)
                    box->setCurrentIndex(index);
            },
            [box] { return std::optional<QString>(box->currentText()); }};
}

SettingsRow checked_unless_false(const QString& key, QAbstractButton* box) {
    return {key, [box](const QString& stored) { box->setChecked(stored != bool_text(false)); },
            [box] { return std::optional<QString>(bool_text(box->isChecked())); }};
}

SettingsRow number(const QString& key, QAbstractSlider* slider) {
    return {key,
            [slider](const QString& stored) {
                // setValue brings a number outside the slider's range to its nearest end.
                if (const std::optional<int> value = whole_number(stored))
                    slider->setValue(*value);
            },
            [slider] { return std::optional<QString>(QString::number(slider->value())); }};
}

SettingsRow plain_text(const QString& key, QTextEdit* box) {
    return {key, [box](const QString& stored) { box->setPlainText(stored); },
            [box] { return std::optional<QString>(box->toPlainText()); }};
}

}  // namespace settings_rows
