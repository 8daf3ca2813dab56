// The Modbus write dialog of page 1.
#pragma once

#include <QDialog>

#include "ui_modbus_send.h"

class AppContext;

class ModbusDialog : public QDialog, public Ui_Dialogmodbus {
    Q_OBJECT
  public:
    explicit ModbusDialog(AppContext& ctx);
    void move_center();

  private:
    AppContext& ctx_;
};
