// The serial-settings dialog: data bits, stop bits and parity for the open button.
#pragma once

#include <QDialog>

#include "ui_serial_settings_dialog.h"

class SerialSettingsDialog : public QDialog, public Ui_SerialSettingsDialog {
    Q_OBJECT
  public:
    explicit SerialSettingsDialog(QWidget& main_window);

    void move_center();
    void show_centred();
    // Captures the boxes; called once during start-up, so these hold 8, 1 and "None".
    void apply_serial_settings();

    int data_bits = 8;
    double stop_bits = 1;
    QString parity = QStringLiteral("None");

  private:
    QWidget& main_;
};
