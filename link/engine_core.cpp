#include "link/engine_core.h"

#include <algorithm>

EngineCore::EngineCore(LinkTimes& tick, LinkBuffers& buffers, EngineHost& host,
                       std::function<double()> clock)
    : times_(tick), buf_(buffers), host_(host), clock_(std::move(clock)) {}

double EngineCore::cycle_seconds() const {
    const LinkClient* client = host_.client();
    return client ? client->cycle_seconds(times_.last_cycle) : times_.last_cycle.load();
}

double EngineCore::gap_seconds() const {
    const LinkClient* client = host_.client();
    return client ? client->gap_seconds() : LinkClient::kDefaultGapSeconds;
}

void EngineCore::pass(const std::function<QByteArray()>& poll) {
    if (host_.send_enabled())
        scheduler();

    const QByteArray chunk = poll ? poll() : QByteArray();
    if (!chunk.isEmpty()) {
        times_.last_receive = clock_();
        buf_.rx_buffer.append(chunk);
        if (buf_.rx_buffer.size() > kRxBufferCap)
            buf_.rx_buffer.remove(0, buf_.rx_buffer.size() - kRxBufferCap);
        buf_.rx_buffered = buf_.rx_buffer.size();
        return;  // no gap test in a pass that received bytes
    }

    const double gap = gap_seconds();
    const double now = clock_();
    times_.last_pass = now;
    if (buf_.rx_buffered > 0 && now - times_.last_receive >= gap) {
        hand_off();
        // A reply may make the next command due at once (an upgrade packet follows its
        // acknowledgement): it goes out in this pass instead of waiting for another.
        if (host_.send_enabled())
            scheduler();
    }
}

void EngineCore::scheduler() {
    const double now = clock_();
    times_.last_pass = now;
    times_.last_cycle = cycle_seconds();
    if (now - times_.last_write >= times_.last_cycle - kTolerance) {
        const int tx = ++buf_.tx_count;
        host_.counters_changed(buf_.rx_count, tx);
        times_.last_write = clock_();
        if (LinkClient* client = host_.client())
            carry_out(client->cycle_due());
    }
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
        deadline = std::min(deadline, times_.last_write + cycle_seconds());
    if (buf_.rx_buffered > 0)
        deadline = std::min(deadline, times_.last_receive + gap_seconds());
    return deadline;
}
