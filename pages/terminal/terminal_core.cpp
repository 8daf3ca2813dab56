/*
 * Holds the settings with the message and the expected reply built from them, and sends or stops
 * by these. publish rebuilds both, so a cycle only copies a finished message; timed_send puts the
 * busy test before send_once, and stop_on_expected ends the sending by clearing the flag.
 */
#include "pages/terminal/terminal_core.h"

#include <algorithm>

namespace terminal {

namespace {
const QString kInvalidHex = QStringLiteral("请输入16进制值");
}

Core::Core(NotifyingFlag& send_flag, Outputs outputs) : flag_(send_flag), out_(std::move(outputs)) {
    message_ = build_message(settings_.send_text, settings_.send);
    expected_ = expected_reply(settings_.expected_text, settings_.hex_display);
}

void Core::publish(const Settings& settings) {
    Message message = build_message(settings.send_text, settings.send);
    Expected expected = expected_reply(settings.expected_text, settings.hex_display);
    // Compared before the members are overwritten, since only a change from valid to invalid is
    // reported.
    const bool newly_invalid =
        (message_.valid && !message.valid) || (expected_.valid && !expected.valid);
    settings_ = settings;
    message_ = std::move(message);
    expected_ = std::move(expected);
    if (newly_invalid && out_.console)
        out_.console(kInvalidHex);
}

void Core::entered() {
    flag_ = 0;
}

void Core::timed_box_changed(bool ticked, bool page_current) {
    if (page_current)
        flag_ = ticked ? 1 : 0;
}

Settings Core::settings() const {
    return settings_;
}

Message Core::message() const {
    return message_;
}

Expected Core::expected() const {
    return expected_;
}

SendResult Core::send_once() {
    const Message m = message();
    // Tested before send, because build_message clears send for an invalid message too, which
    // would then read as Empty.
    if (!m.valid)
        return SendResult::Invalid;
    if (!m.send)
        return SendResult::Empty;
    if (out_.send_data)
        out_.send_data(m.bytes);
    return SendResult::Sent;
}

SendResult Core::timed_send() {
    if (out_.line_busy && out_.line_busy())
        return SendResult::Busy;
    return send_once();
}

void Core::stop_on_expected(const QByteArray& reply) {
    if (!settings_.stop_on_reply || !reply_matches(reply, expected_))
        return;
    // Cleared here and not left to the unticking, so that stopping does not wait for the GUI.
    flag_ = 0;
    if (out_.expected_reply_received)
        out_.expected_reply_received();
}

double Core::cycle_seconds() const {
    // A period of -5 gives 0, and 250 gives 0.25 thanks to the floating-point divisor.
    return std::max(0, timed_send_ms) / 1000.0;
}

}  // namespace terminal
