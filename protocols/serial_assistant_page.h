// Page 3: the serial terminal.
#pragma once

#include <atomic>

#include "link/page.h"

class ComRevData;
class LinkThread;
class MainUi;
class SingalBox;
class UartCom;

class SerialAssistantPage : public Page {
  public:
    SerialAssistantPage(MainUi& ui, ComRevData& rx, UartCom& uart, SingalBox& bridge,
                        LinkThread& link);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    // Text (GB18030, undecodable bytes skipped) unless "HEX显示" is ticked.
    QString log_text(const QByteArray& bytes) const override;
    QByteArray capture_bytes(const QString& line) const override;
    void activated() override;
    void make_connections() override;

    // The timed-send period (lineEdit_4) as the link thread reads it: the last whole number
    // the box held.
    std::atomic<int> timed_send_ms{100};

    // Slot of singal_timing_stop: the expected reply arrived.
    void timing_send_stop();

  private:
    MainUi& ui_;
    ComRevData& rx_;
    UartCom& uart_;
    SingalBox& bridge_;
    LinkThread& link_;
};
