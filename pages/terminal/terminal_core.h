// The serial terminal's rules without widgets: sending once and periodically, the period,
// and the stop when the expected reply arrives.
//
// The GUI thread publishes the send box and every option as one whole value whenever the user
// changes one of them; the link thread's send step and reply step read a copy of that value,
// so a pass never sees half of an edit. What the rules do reaches the outside through the
// send-enable flag and three outputs (send the bytes, untick the timed-send box, console line).
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "link/notifying_flag.h"
#include "pages/terminal/terminal_message.h"

namespace terminal {

// Everything the two threads share about the page, replaced whole.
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

    // ---- GUI thread ----

    // Replaces the shared value. When the send text or the expected reply (in hexadecimal)
    // turns invalid, the console says "请输入16进制值" once, not at every keystroke or cycle.
    void publish(const Settings& settings);
    // The page became current: timed sending waits for its box to change state again.
    void entered();
    // The timed-send box changed; only on the current page does it switch the send-enable
    // flag.
    void timed_box_changed(bool ticked, bool page_current);

    // ---- either thread ----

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

    // ---- link thread ----

    // A reply framed by the quiet gap. An exact match with "接收到停止" ticked clears the
    // send-enable flag and asks the GUI to untick the timed-send box.
    void stop_on_expected(const QByteArray& reply);

    // The period box as the link thread reads it: the last whole number it held, in ms.
    std::atomic<int> timed_send_ms{100};
    // The cycle in seconds. A period of 0 or less sends on every pass of the engine, which
    // never comes sooner than a millisecond after the previous one.
    double cycle_seconds() const;

  private:
    NotifyingFlag& flag_;
    Outputs out_;
    mutable std::mutex mutex_;
    Settings settings_;
    Message message_;
    Expected expected_;
};

}  // namespace terminal
