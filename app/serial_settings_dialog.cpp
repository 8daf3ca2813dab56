#include "app/serial_settings_dialog.h"

#include "app/main_window.h"
#include "pages/widget_helpers.h"

SerialSettingsDialog::SerialSettingsDialog(QWidget& main_window) : main_(main_window) {
    setupUi(this);
    apply_serial_settings();
}

void SerialSettingsDialog::move_center() {
    center_over(*this, main_);
}

void SerialSettingsDialog::show_centred() {
    move_center();
    exec();  // OK and Cancel both only close: the boxes keep what the user chose
}

void SerialSettingsDialog::apply_serial_settings() {
    data_bits = dataBitsBox->currentText().toInt();
    stop_bits = stopBitsBox->currentText().toDouble();
    parity = parityBox->currentText();
}
