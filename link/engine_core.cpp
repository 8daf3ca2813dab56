#include "link/engine_core.h"

#include <algorithm>

EngineCore::EngineCore(SysTick& tick, LinkBuffers& buffers, EngineHooks& hooks,
                       std::function<double()> clock)
    : tick_(tick), buf_(buffers), hooks_(hooks), clock_(std::move(clock)) {}

void EngineCore::pass(const std::function<QByteArray()>& poll) {
    if (hooks_.send_enabled())
        scheduler();

    const QByteArray chunk = poll ? poll() : QByteArray();
    if (!chunk.isEmpty()) {
        tick_.COM_REV_S = clock_();
        buf_.com_rx_buf.append(chunk);
        if (buf_.com_rx_buf.size() > kRxBufferCap)
            buf_.com_rx_buf.remove(0, buf_.com_rx_buf.size() - kRxBufferCap);
        buf_.com_rx_cnt = buf_.com_rx_buf.size();
        return;  // no gap test in a pass that received bytes
    }

    const double gap = hooks_.gap_seconds(hooks_.current_page());
    const double now = clock_();
    tick_.SYS_S = now;
    if (buf_.com_rx_cnt > 0 && now - tick_.COM_REV_S >= gap)
        hand_off();
}

void EngineCore::scheduler() {
    const double now = clock_();
    tick_.SYS_S = now;
    tick_.CMD_CYCLE = hooks_.cycle_seconds(hooks_.current_page(), tick_.CMD_CYCLE);
    if (now - tick_.COM_WRITE_S >= tick_.CMD_CYCLE - kTolerance) {
        const int tx = ++buf_.com_tx_sum;
        hooks_.counters_changed(buf_.com_rx_sum, tx);
        tick_.COM_WRITE_S = clock_();
        hooks_.send_command();
    }
}

void EngineCore::hand_off() {
    const int rx = ++buf_.com_rx_sum;
    const QByteArray reply = buf_.com_rx_buf;  // a copy: the log entry outlives the buffer
    hooks_.log_reply(tick_.COM_REV_S, reply);
    hooks_.counters_changed(rx, buf_.com_tx_sum);
    hooks_.dispatch_reply(reply);
    hooks_.console(QStringLiteral("buf长度：%1").arg(reply.size()));
    reset_buffer();
}

void EngineCore::reset_buffer() {
    buf_.com_rx_buf.clear();
    buf_.com_rx_cnt = 0;
}

double EngineCore::next_deadline() const {
    double deadline = kNever;
    if (hooks_.send_enabled()) {
        const double cycle = hooks_.cycle_seconds(hooks_.current_page(), tick_.CMD_CYCLE);
        deadline = std::min(deadline, tick_.COM_WRITE_S + cycle);
    }
    if (buf_.com_rx_cnt > 0)
        deadline = std::min(deadline, tick_.COM_REV_S + hooks_.gap_seconds(hooks_.current_page()));
    return deadline;
}
