#include "link/engine_core.h"

#include <algorithm>

EngineCore::EngineCore(LinkTimes& tick, LinkBuffers& buffers, EngineHooks& hooks,
                       std::function<double()> clock)
    : times_(tick), buf_(buffers), hooks_(hooks), clock_(std::move(clock)) {}

void EngineCore::pass(const std::function<QByteArray()>& poll) {
    if (hooks_.send_enabled())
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

    const double gap = hooks_.gap_seconds(hooks_.current_page());
    const double now = clock_();
    times_.last_pass = now;
    if (buf_.rx_buffered > 0 && now - times_.last_receive >= gap) {
        hand_off();
        // A reply may make the next command due at once (an upgrade packet follows its
        // acknowledgement): it goes out in this pass instead of waiting for another.
        if (hooks_.send_enabled())
            scheduler();
    }
}

void EngineCore::scheduler() {
    const double now = clock_();
    times_.last_pass = now;
    times_.last_cycle = hooks_.cycle_seconds(hooks_.current_page(), times_.last_cycle);
    if (now - times_.last_write >= times_.last_cycle - kTolerance) {
        const int tx = ++buf_.tx_count;
        hooks_.counters_changed(buf_.rx_count, tx);
        times_.last_write = clock_();
        hooks_.send_command();
    }
}

void EngineCore::hand_off() {
    const int rx = ++buf_.rx_count;
    const QByteArray reply = buf_.rx_buffer;  // a copy: the log entry outlives the buffer
    hooks_.log_reply(times_.last_receive, reply);
    hooks_.counters_changed(rx, buf_.tx_count);
    hooks_.dispatch_reply(reply);
    hooks_.console(QStringLiteral("buf长度：%1").arg(reply.size()));
    reset_buffer();
}

void EngineCore::reset_buffer() {
    buf_.rx_buffer.clear();
    buf_.rx_buffered = 0;
}

double EngineCore::next_deadline() const {
    double deadline = kNever;
    if (hooks_.send_enabled()) {
        const double cycle = hooks_.cycle_seconds(hooks_.current_page(), times_.last_cycle);
        deadline = std::min(deadline, times_.last_write + cycle);
    }
    if (buf_.rx_buffered > 0)
        deadline =
            std::min(deadline, times_.last_receive + hooks_.gap_seconds(hooks_.current_page()));
    return deadline;
}
