// Page 3: the serial terminal. Sends the send box once (the send button) or on every cycle
// (timed sending), as GB18030 text or hexadecimal bytes with an optional ADD8 or CRC-16/MODBUS,
// and ends timed sending when the expected reply arrives.
//
// The rules live in serial_assistant::Core; this object ties them to the widgets, the port and
// the bridge. The link thread reads the send box and the options only through the core's
// published copy, which the GUI thread replaces whole whenever one of them changes.
#pragma once

#include <functional>

#include "pages/page.h"
#include "pages/terminal/terminal_core.h"

class LinkThread;
class MainWindow;
class LinkSignals;
class SerialLink;

class SerialAssistantPage : public Page {
  public:
    SerialAssistantPage(MainWindow& ui, NotifyingFlag& send_enabled, SerialLink& uart, LinkSignals& bridge,
                        LinkThread& link, std::function<void(const QString&)> console);

    // The page-3 send step: one message per cycle while timed sending is on.
    void cmd_step() override;
    // get_same_stop for every reply framed while the page is current.
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    // Text (GB18030, undecodable bytes skipped) unless "HEX显示" is ticked.
    QString log_text(const QByteArray& bytes) const override;
    QByteArray capture_bytes(const QString& line) const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab3标题"); }
    void port_closed_by_user(bool current) override;
    std::vector<SettingsRow> settings_rows() override;
    std::vector<TextRow> text_rows() override;

    // Handlers (GUI thread).
    void uart_ana_send();     // the send button: one message, synchronously through the link
    void dingshi_seng();      // the timed-send box changed
    void timing_send_stop();  // slot of expectedReplyReceived: the expected reply arrived

    serial_assistant::Core& core() { return core_; }

  private:
    // Copies the send box and the options into the core and frames the boxes whose
    // hexadecimal text cannot be read.
    void publish();

    MainWindow& ui_;
    SerialLink& uart_;
    LinkSignals& bridge_;
    LinkThread& link_;
    std::function<void(const QString&)> console_;
    serial_assistant::Core core_;
};
