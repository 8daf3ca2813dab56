#include "app/serial_settings_dialog.h"

#include "app/main_window.h"

com_settings::com_settings(QWidget& main_window) : main_(main_window) {
    setupUi(this);
    com_parameter_reflash();
}

void com_settings::move_center() {
    center_over(*this, main_);
}

void com_settings::Ui_comset_dialog_show() {
    move_center();
    exec();  // OK and Cancel both only close: the boxes keep what the user chose
}

void com_settings::com_parameter_reflash() {
    com_data_bit = comboBox->currentText().toInt();
    com_stop_bit = comboBox_2->currentText().toDouble();
    com_parity = comboBox_3->currentText();
}
