// Page 1: the Modbus register table of a sensor model.
#pragma once

#include <atomic>

#include "link/page.h"

class ComRevData;
class LinkThread;
class MainUi;
class SingalBox;
class UartCom;

class ModbusPage : public Page {
  public:
    ModbusPage(MainUi& ui, ComRevData& rx, UartCom& uart, SingalBox& bridge, LinkThread& link);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    void activated() override;
    void make_connections() override;

    // The page's period (lineEdit_2, "超时ms") as the link thread reads it: the last whole
    // number the box held.
    std::atomic<int> period_ms{500};

    // Slots of the bridge's page-1 signals.
    void table_display(int row, int column, const QString& text);
    void mb_send_dialog_display(const QString& text);
    void mb_send_close();

  private:
    MainUi& ui_;
    ComRevData& rx_;
    UartCom& uart_;
    SingalBox& bridge_;
    LinkThread& link_;
};
