// Page 0: live distance in seven protocols. The command and reply steps run in the link
// thread and read only the protocol dialog's published copies (the applied protocol as one
// whole value); values reach the displays
// through distancesChanged.
#pragma once

#include "pages/page.h"

class MainWindow;
class LinkSignals;
class Tab0setMode;
class SerialLink;

class DistancePage : public Page {
  public:
    DistancePage(MainWindow& ui, Tab0setMode& dialog, SerialLink& uart, LinkSignals& bridge);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab0标题"); }
    std::vector<SettingsRow> settings_rows() override;
    void settings_loaded() override;
    std::vector<TextRow> text_rows() override;

    // The four displays (slot of distancesChanged).
    void tab0_led_display(int data1, int data2, int data3, int data4);

  private:
    void sc_uart_cmd();
    void qxv_proctol_send();
    void custom_cmd();

    MainWindow& ui_;
    Tab0setMode& dialog_;
    SerialLink& uart_;
    LinkSignals& bridge_;
};
