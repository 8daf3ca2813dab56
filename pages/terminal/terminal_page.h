// Page 3: the serial terminal. Sends the send box once (the send button) or on every cycle
// (timed sending), as GB18030 text or hexadecimal bytes with an optional ADD8 or CRC-16/MODBUS,
// and ends timed sending when the expected reply arrives.
//
// The rules live in terminal::Core, which runs in the link thread; this object ties them to
// its own form, the port and the link thread. Whenever the send box, an option or the period
// changes, the window hands the core a whole new value, queued in the link thread.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "pages/page.h"
#include "pages/terminal/terminal_core.h"

class LinkThread;
class SerialLink;
struct PageServices;

namespace Ui {
class TerminalPageForm;
}

class TerminalPage : public Page {
    Q_OBJECT
  public:
    // Uses whether it is on screen, the send flag, the port, the link and the console.
    explicit TerminalPage(PageServices& services);
    ~TerminalPage() override;

    // The page-3 send step: one message per cycle while timed sending is on.
    LinkEffects cycle_due() override;
    // stop_on_expected for every reply framed while the page is current.
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    // Text (GB18030, undecodable bytes skipped) unless "HEX显示" is ticked.
    QString log_text(const QByteArray& bytes) const override;
    QByteArray capture_bytes(const QString& line) const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    void port_closed_by_user(bool current) override;
    void link_lost() override;
    std::vector<SettingsRow> settings_rows() override;
    std::vector<TextRow> text_rows() override;

    // Handlers (GUI thread).
    void send_once();           // the send button: one message, synchronously through the link
    void timed_send_toggled();  // the timed-send box changed
    void untick_timed_send();   // the expected reply arrived

    // Link thread only, once the page is built.
    terminal::Core& core() { return core_; }

  signals:
    // Link thread: the reply that ends timed sending arrived; the box is unticked in the GUI
    // thread.
    void expectedReplyReceived();

  private:
    // Copies the send box and the options into the core and frames the boxes whose
    // hexadecimal text cannot be read.
    void publish();

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::TerminalPageForm> form_;
    Ui::TerminalPageForm& ui_;
    // The page's content; the tab widget owns it once the shell has put it under its tab.
    QPointer<QWidget> content_;
    std::function<bool(const Page&)> is_current_;
    SerialLink& link_;
    LinkThread& link_thread_;
    std::function<void(const QString&)> console_;
    terminal::Core core_;
};
