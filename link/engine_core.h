// The link engine's rules, free of threads and real time: the scheduler with the current
// client's cycle, framing of replies by a quiet gap or, for a client that gives a stream
// layout, by their structure; the hand-off and the TX/RX counters.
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

#include "link/link_client.h"
#include "link/link_times.h"

// What the engine serves and where its results go; implemented by the program and by
// sensor-cli's port run.
class EngineHost {
  public:
    virtual ~EngineHost() = default;
    // The client served now; nullptr when there is none (its cycle and gap are then kept).
    virtual LinkClient* client() const = 0;
    virtual bool send_enabled() const = 0;
    // Carries out a client's send effect.
    virtual void send(const QByteArray& bytes) = 0;
    virtual void counters_changed(int rx_sum, int tx_sum) = 0;         // countersChanged
    virtual void log_reply(double time, const QByteArray& reply) = 0;  // traffic log entry "RX"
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

    EngineCore(LinkTimes& tick, LinkBuffers& buffers, EngineHost& host,
               std::function<double()> clock);

    // One pass; `poll` reads whatever is waiting (empty when nothing is).
    void pass(const std::function<QByteArray()>& poll);

    // The earliest time at which a pass has something to do: the next cycle while sending
    // is enabled (held back by a reply still arriving, for a client that asks for it), the
    // end of the quiet gap while bytes are buffered. kNever when neither.
    double next_deadline() const;

    // Drops a partial reply (used when the port is closed).
    void reset_buffer();

  private:
    void scheduler();
    // Ends the reply in the buffer: handed over whole, or, framed by structure, the incomplete
    // frame given up.
    void end_reply();
    void hand_off();
    // Frames by structure: every complete frame in the buffer goes to the client at once,
    // each counted; what is left is the start of a frame still arriving.
    void hand_off_frames(const stream_frames::StreamLayout& layout);
    stream_frames::StreamLayout stream_layout() const;
    void carry_out(const LinkEffects& effects);
    double cycle_seconds() const;
    double gap_seconds() const;
    // When the next cycle of `cycle` seconds is due: a cycle after the latest send, or later
    // while a reply is buffered and the client lets it hold the cycle back.
    double cycle_due_at(double cycle) const;

    // Time the first bytes of what is buffered were read.
    double reply_start_ = 0.0;

    LinkTimes& times_;
    LinkBuffers& buf_;
    EngineHost& host_;
    std::function<double()> clock_;
};
