// Page 5: the sensor's identity, figures and echo waveform. While the page shows, the link
// thread sends one request a second, alternating information and waveform, and decodes the
// replies; the records cross to the GUI thread through the bridge, the samples through the
// plot controller's wave_refresh.
#pragma once

#include <QVariantList>
#include <atomic>

#include "pages/page.h"

class NotifyingFlag;
class MainWindow;
class LinkSignals;
class SerialLink;
class WaveDarw;

class WavePage : public Page {
  public:
    WavePage(MainWindow& ui, WaveDarw& wave_requester, NotifyingFlag& send_enable, SerialLink& uart,
             LinkSignals& bridge);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return 1.0; }
    // The waveform reply is long and may pause inside; 0.15 s ends it.
    double gap_seconds() const override { return 0.15; }
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab5标题"); }
    std::vector<TextRow> text_rows() override;

    // Slots of the bridge's page-5 signals.
    void wave_data(const QVariantList& figures);
    void wave_info(const QVariantList& info);

    // Display modes and pages of the "最大化" mode.
    void wave_mode_0(bool checked);
    void wave_mode_1(bool checked);
    void wave_mode_2(bool checked);
    void wave_backward();
    void wave_forward();

    // Copies of the address box (-1 while it holds no address 0..255) and the install-mode
    // box, kept current by the GUI thread for the link thread.
    std::atomic<int> address{255};
    std::atomic<int> install_mode{0};

  private:
    void take_address(const QString& text);
    void set_display_mode(int mode, int ctrl_cnt);

    MainWindow& ui_;
    WaveDarw& fig_;
    NotifyingFlag& send_enable_;  // CMD_Send_Falg
    SerialLink& uart_;
    LinkSignals& bridge_;
};
