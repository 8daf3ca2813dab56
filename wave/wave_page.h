// Page 5: the sensor's identity, figures and echo waveform.
#pragma once

#include <QVariantList>

#include "link/page.h"

class NotifyingFlag;
class MainUi;
class SingalBox;
class UartCom;
class WaveDarw;

class WavePage : public Page {
  public:
    WavePage(MainUi& ui, WaveDarw& fig, NotifyingFlag& send_enable, UartCom& uart,
             SingalBox& bridge);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return 1.0; }
    // The waveform reply is long and may pause inside; 0.15 s ends it.
    double gap_seconds() const override { return 0.15; }
    void activated() override;
    void make_connections() override;

    // Slots of the bridge's page-5 signals.
    void wave_data(const QVariantList& figures);
    void wave_info(const QVariantList& info);

  private:
    MainUi& ui_;
    WaveDarw& fig_;
    NotifyingFlag& send_enable_;  // CMD_Send_Falg
    UartCom& uart_;
    SingalBox& bridge_;
};
