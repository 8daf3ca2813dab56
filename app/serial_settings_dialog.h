// The serial-settings dialog: data bits, stop bits and parity for the window's port. It hands
// out its choice as one SerialSettings value, the only source of the line framing.
#pragma once

#include <QDialog>
#include <memory>

#include "link/serial_settings.h"
#include "pages/language.h"

namespace Ui {
class SerialSettingsDialog;
}

class SerialSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit SerialSettingsDialog(QWidget& main_window);
    ~SerialSettingsDialog() override;

    void move_center();
    // Runs the dialog over the main window. OK and Cancel both only close it: the boxes keep
    // what the user chose, and the next open takes it.
    void show_centred();
    // The framing the boxes show.
    SerialSettings settings() const;
    // Its window title and labels in `language`. The boxes keep their words in both.
    void retranslate(Language language);

  private:
    std::unique_ptr<Ui::SerialSettingsDialog> ui_;
    QWidget& main_;
};
