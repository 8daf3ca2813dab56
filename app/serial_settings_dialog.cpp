/*
 * Holds the line framing in the dialog's boxes, which are read afresh on each settings() call. A
 * change made here therefore reaches the port at its next open or reopen, not when the dialog
 * closes.
 */
#include "app/serial_settings_dialog.h"

#include "pages/texts.h"
#include "pages/widget_helpers.h"
#include "ui_serial_settings_dialog.h"

SerialSettingsDialog::SerialSettingsDialog(QWidget& main_window)
    : ui_(new Ui::SerialSettingsDialog), main_(main_window) {
    ui_->setupUi(this);
}

SerialSettingsDialog::~SerialSettingsDialog() = default;

void SerialSettingsDialog::move_center() {
    center_over(*this, main_);
}

void SerialSettingsDialog::show_centred() {
    // Centred on each showing, since the main window may have moved; exec() then blocks until the
    // dialog closes.
    move_center();
    exec();
}

SerialSettings SerialSettingsDialog::settings() const {
    // The boxes offer only words that read (a word that does not keeps the default).
    SerialSettings s;
    // Each reader fills its own field through the pointer.
    serial_settings::data_bits_from_text(ui_->dataBitsBox->currentText(), &s.data_bits);
    serial_settings::stop_bits_from_text(ui_->stopBitsBox->currentText(), &s.stop_bits);
    serial_settings::parity_from_text(ui_->parityBox->currentText(), &s.parity);
    return s;
}

void SerialSettingsDialog::retranslate(Language language) {
    const int n = language_number(language);
    // Box entries are left alone because settings() parses their words.
    setWindowTitle(texts::text_for(QStringLiteral("设置"), n));
    ui_->dataBitsLabel->setText(texts::text_for(QStringLiteral("数据位"), n));
    ui_->stopBitsLabel->setText(texts::text_for(QStringLiteral("停止位"), n));
    ui_->parityLabel->setText(texts::text_for(QStringLiteral("校验"), n));
}
