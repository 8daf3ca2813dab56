// The serial-settings dialog: data bits, stop bits and parity for the open button.
#pragma once

#include <QDialog>

#include "ui_serial_settings_dialog.h"

class com_settings : public QDialog, public Ui_comset {
    Q_OBJECT
  public:
    explicit com_settings(QWidget& main_window);

    void move_center();
    void Ui_comset_dialog_show();
    // Captures the boxes; called once during start-up, so these hold 8, 1 and "None".
    void com_parameter_reflash();

    int com_data_bit = 8;
    double com_stop_bit = 1;
    QString com_parity = QStringLiteral("None");

  private:
    QWidget& main_;
};
