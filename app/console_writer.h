// The diagnostic console: lines are queued and written to a file descriptor (standard output
// in production) by a writer thread of their own, so that a stalled output (a paused
// terminal, a pipe nobody reads) never blocks the thread that produced the line.
//
// Lines are written in batches: once a line arrives the writer waits kDefaultBatchMs for more
// and writes them all with one call, so that a stream of lines costs one wake-up and one write
// per batch instead of per line.
//
// The queue is bounded by its size in bytes (a received chunk in hexadecimal makes a long
// line). While it is full, new lines are dropped and counted; once the output
// takes lines again, the count is written as one line at the place where they were lost.
#pragma once

#include <QString>
#include <memory>

class ConsoleWriter {
  public:
    static constexpr int kDefaultCapacity = 1 << 20;  // bytes
    // How long the destructor waits for the queued lines to be written. A writer still
    // blocked after that is left behind (it owns nothing the program still uses).
    static constexpr int kDefaultFlushMs = 500;
    // How long the writer collects lines before it writes them.
    static constexpr int kDefaultBatchMs = 50;

    explicit ConsoleWriter(int fd, int capacity_bytes = kDefaultCapacity,
                           int flush_ms = kDefaultFlushMs, int batch_ms = kDefaultBatchMs);
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    // Queues one line (a line feed is added); never waits for the output. Any thread.
    void post(const QString& line);

    // The line written in place of `count` dropped lines.
    static QString dropped_line(long long count);

    struct State;

  private:
    std::shared_ptr<State> state_;
    int flush_ms_ = kDefaultFlushMs;
};
