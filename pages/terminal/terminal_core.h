// The serial terminal's rules without widgets: sending once and periodically, the period,
// and the stop when the expected reply arrives.
//
// Single-threaded: the page runs it in the link thread. The window hands it the send box and
// every option as one whole value (and the period as a whole number) whenever the user changes
// one of them, queued between two passes, so a pass never sees half of an edit. What the rules
// do reaches the outside through the send-enable flag and the outputs (send the bytes, untick
// the timed-send box, console line).
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "link/notifying_flag.h"
#include "pages/terminal/terminal_message.h"

namespace terminal {

// The send box and the options, handed over whole.
struct Settings {
    QString send_text;           // the send box
    SendOptions send;            // "HEX发送", "末尾加校验" and its kind
    bool stop_on_reply = false;  // "接收到停止"
    bool hex_display = false;    // "HEX显示"
    QString expected_text = QStringLiteral("12345678");  // the expected reply box
};

struct Outputs {
    std::function<void(const QByteArray&)> send_data;  // the port's send (logs it as "TX")
    std::function<void()> expected_reply_received;     // the page's expectedReplyReceived
    std::function<void(const QString&)> console;
    // True while earlier messages are still waiting to go out on the line.
    std::function<bool()> line_busy;
};

enum class SendResult { Sent, Empty, Invalid, Busy };

class Core {
  public:
    Core(NotifyingFlag& send_flag, Outputs outputs);

    // Replaces the settings. When the send text or the expected reply (in hexadecimal)
    // turns invalid, the console says "请输入16进制值" once, not at every keystroke or cycle.
    void publish(const Settings& settings);
    // The page became current: timed sending waits for its box to change state again.
    void entered();
    // The timed-send box changed; only on the current page does it switch the send-enable
    // flag. These two touch nothing but the flag (the link's own primitive, which wakes the
    // engine), so the window calls them directly.
    void timed_box_changed(bool ticked, bool page_current);

    Settings settings() const;
    Message message() const;    // what a send would send now
    Expected expected() const;  // what a reply must be to stop timed sending

    // Builds the message from the current value and sends it. An empty send box and an
    // invalid hexadecimal pair send nothing.
    SendResult send_once();
    // The timed send of one cycle: as send_once, but a cycle whose line is still busy with
    // earlier messages sends nothing, so a period shorter than the message's time on the line
    // cannot pile up output without bound.
    SendResult timed_send();

    // A reply framed by the quiet gap. An exact match with "接收到停止" ticked clears the
    // send-enable flag and asks the GUI to untick the timed-send box.
    void stop_on_expected(const QByteArray& reply);

    // The period box: the last whole number it held, in ms.
    int timed_send_ms = 100;
    // The cycle in seconds. A period of 0 or less sends on every pass of the engine, which
    // never comes sooner than a millisecond after the previous one.
    double cycle_seconds() const;

  private:
    NotifyingFlag& flag_;
    Outputs out_;
    Settings settings_;
    Message message_;
    Expected expected_;
};

}  // namespace terminal
