// The link engine's rules, free of threads and real time: the scheduler with its cycle per
// page, framing of replies by a quiet gap, the hand-off and the TX/RX counters.
//
// A "pass" is what the worker does each time it wakes: run the scheduler when sending is
// enabled, poll the port, append what arrived or, when nothing arrived, test the gap.
// The threaded shell calls `pass` on every received chunk and at every deadline, and arms
// its timer for `next_deadline()`; tests drive it with a virtual clock.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <limits>

#include "link/link_times.h"

// What the engine needs from the pages; implemented by the application.
class EngineHooks {
  public:
    virtual ~EngineHooks() = default;
    virtual int current_page() const = 0;
    virtual bool send_enabled() const = 0;
    // last_cycle for `page`; `previous` is the cycle of the last run (kept where a page
    // has no cycle of its own at the moment).
    virtual double cycle_seconds(int page, double previous) const = 0;
    virtual double gap_seconds(int page) const = 0;
    virtual void send_command() = 0;                                   // cmd_send_process
    virtual void counters_changed(int rx_sum, int tx_sum) = 0;         // countersChanged
    virtual void log_reply(double time, const QByteArray& reply) = 0;  // traffic log entry "RX"
    virtual void dispatch_reply(const QByteArray& reply) = 0;          // rev_data_analysis
    virtual void console(const QString& line) = 0;
};

// The receive buffer and the counters (fields of the port object).
struct LinkBuffers {
    QByteArray rx_buffer;
    int rx_buffered = 0;
    std::atomic<int> tx_count{0};
    std::atomic<int> rx_count{0};
};

class EngineCore {
  public:
    // A line that never falls quiet must not grow the buffer without bound: beyond this
    // many bytes the oldest are dropped, so the buffer keeps the latest bytes and is still
    // never handed over until the line pauses.
    static constexpr int kRxBufferCap = 64 * 1024;
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    // Deadlines are armed in whole milliseconds; a pass that comes this little early still
    // counts as on time, so rounding never adds a millisecond to every cycle.
    static constexpr double kTolerance = 0.0005;

    EngineCore(LinkTimes& tick, LinkBuffers& buffers, EngineHooks& hooks,
               std::function<double()> clock);

    // One pass; `poll` reads whatever is waiting (empty when nothing is).
    void pass(const std::function<QByteArray()>& poll);

    // The earliest time at which a pass has something to do: the next cycle while sending
    // is enabled, the end of the quiet gap while bytes are buffered. kNever when neither.
    double next_deadline() const;

    // Drops a partial reply (used when the port is closed).
    void reset_buffer();

  private:
    void scheduler();
    void hand_off();

    LinkTimes& times_;
    LinkBuffers& buf_;
    EngineHooks& hooks_;
    std::function<double()> clock_;
};
