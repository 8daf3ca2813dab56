#include "link/engine_core.h"

#include <algorithm>

EngineCore::EngineCore(LinkTimes& tick, LinkBuffers& buffers, EngineHost& host,
                       std::function<double()> clock)
    : times_(tick), buf_(buffers), host_(host), clock_(std::move(clock)) {}

double EngineCore::cycle_seconds() const {
    const LinkClient* client = host_.client();
    return client ? client->cycle_seconds(times_.last_cycle) : times_.last_cycle.load();
}

stream_frames::StreamLayout EngineCore::stream_layout() const {
    const LinkClient* client = host_.client();
    stream_frames::StreamLayout layout =
        client ? client->stream_layout() : stream_frames::StreamLayout{};
    // A layout no frame fits (a custom layout outside its ranges) falls back to the gap.
    if (stream_frames::frame_bytes(layout) <= 0)
        layout.kind = stream_frames::StreamLayout::Kind::None;
    return layout;
}

double EngineCore::gap_seconds() const {
    const LinkClient* client = host_.client();
    return client ? client->gap_seconds() : LinkClient::kDefaultGapSeconds;
}

double EngineCore::cycle_due_at(double cycle) const {
    const double due = times_.last_write + cycle;
    const LinkClient* client = host_.client();
    if (buf_.rx_buffered == 0 || client == nullptr)
        return due;
    const double hold = client->reply_hold_seconds();
    return hold > 0.0 ? std::max(due, reply_start_ + hold) : due;
}

void EngineCore::pass(const std::function<QByteArray()>& poll) {
    if (host_.send_enabled())
        scheduler();

    const QByteArray chunk = poll ? poll() : QByteArray();
    if (!chunk.isEmpty()) {
        times_.last_receive = clock_();
        if (buf_.rx_buffered == 0)
            reply_start_ = times_.last_receive;
        buf_.rx_buffer.append(chunk);
        if (buf_.rx_buffer.size() > kRxBufferCap)
            buf_.rx_buffer.remove(0, buf_.rx_buffer.size() - kRxBufferCap);
        buf_.rx_buffered = buf_.rx_buffer.size();
        const stream_frames::StreamLayout layout = stream_layout();
        if (layout.kind != stream_frames::StreamLayout::Kind::None)
            hand_off_frames(layout);
        return;  // no gap test in a pass that received bytes
    }

    const double gap = gap_seconds();
    const double now = clock_();
    times_.last_pass = now;
    if (buf_.rx_buffered > 0 && now - times_.last_receive >= gap) {
        const bool by_structure = stream_layout().kind != stream_frames::StreamLayout::Kind::None;
        end_reply();
        // A reply may make the next command due at once (an upgrade packet follows its
        // acknowledgement): it goes out in this pass instead of waiting for another.
        if (!by_structure && host_.send_enabled())
            scheduler();
    }
}

void EngineCore::end_reply() {
    if (stream_layout().kind != stream_frames::StreamLayout::Kind::None) {
        // An incomplete frame and the line fell quiet: it is given up, shown as it came.
        host_.log_reply(times_.last_receive, buf_.rx_buffer);
        reset_buffer();
        return;
    }
    hand_off();
}

void EngineCore::scheduler() {
    const double now = clock_();
    times_.last_pass = now;
    times_.last_cycle = cycle_seconds();
    if (now < cycle_due_at(times_.last_cycle) - kTolerance)
        return;
    // The hold ran out with bytes still arriving: what came so far is the reply of the cycle
    // that is ending, so that the next request starts on an empty buffer.
    const LinkClient* holding = host_.client();
    if (buf_.rx_buffered > 0 && holding != nullptr && holding->reply_hold_seconds() > 0.0) {
        end_reply();
        if (!host_.send_enabled())
            return;
    }
    const int tx = ++buf_.tx_count;
    host_.counters_changed(buf_.rx_count, tx);
    times_.last_write = clock_();
    if (LinkClient* client = host_.client())
        carry_out(client->cycle_due());
}

void EngineCore::hand_off() {
    const int rx = ++buf_.rx_count;
    const QByteArray reply = buf_.rx_buffer;  // a copy: the log entry outlives the buffer
    host_.log_reply(times_.last_receive, reply);
    host_.counters_changed(rx, buf_.tx_count);
    if (LinkClient* client = host_.client())
        carry_out(client->reply_framed(reply));
    host_.console(QStringLiteral("buf长度：%1").arg(reply.size()));
    reset_buffer();
}

void EngineCore::hand_off_frames(const stream_frames::StreamLayout& layout) {
    const stream_frames::StructuredFrames found =
        stream_frames::take_frames(buf_.rx_buffer, layout);
    if (found.consumed == 0)
        return;
    const QByteArray bytes = buf_.rx_buffer.left(found.consumed);
    buf_.rx_buffer.remove(0, found.consumed);
    buf_.rx_buffered = buf_.rx_buffer.size();
    reply_start_ = times_.last_receive;  // what is left is the start of a frame just read
    // The traffic log (and its capture file) gets every byte in its order: each frame as an
    // entry, and the bytes skipped between frames as entries of their own.
    int shown = 0;
    for (int i = 0; i < found.frames.size(); ++i) {
        const int start = found.starts[i];
        if (start > shown)
            host_.log_reply(times_.last_receive, bytes.mid(shown, start - shown));
        const QByteArray& frame = found.frames[i];
        shown = start + frame.size();
        const int rx = ++buf_.rx_count;
        host_.log_reply(times_.last_receive, frame);
        host_.counters_changed(rx, buf_.tx_count);
        if (LinkClient* client = host_.client())
            carry_out(client->reply_framed(frame));
    }
    if (found.consumed > shown)
        host_.log_reply(times_.last_receive, bytes.mid(shown, found.consumed - shown));
}

void EngineCore::carry_out(const LinkEffects& effects) {
    if (!effects.send.isEmpty())
        host_.send(effects.send);
    if (effects.next_cycle_now)
        times_.last_write = 0.0;
}

void EngineCore::reset_buffer() {
    buf_.rx_buffer.clear();
    buf_.rx_buffered = 0;
}

double EngineCore::next_deadline() const {
    double deadline = kNever;
    if (host_.send_enabled())
        deadline = std::min(deadline, cycle_due_at(cycle_seconds()));
    if (buf_.rx_buffered > 0)
        deadline = std::min(deadline, times_.last_receive + gap_seconds());
    return deadline;
}
