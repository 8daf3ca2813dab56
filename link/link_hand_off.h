// What the link thread hands to the GUI thread: traffic-log entries, the TX/RX counters and
// the latest value of each display.
//
// A stream can bring hundreds of frames a second, each with a log entry, new counters and a
// new reading. Handing each over on its own would wake the GUI thread several times per
// frame and repaint every display for every frame. Instead everything is collected here and
// delivered in batches: the first item posted into an empty batch schedules one queued call,
// and the GUI thread takes the whole batch at most every interval_ms (20 times a second: a
// readout changing faster cannot be read, and each delivery repaints the displays and the log
// box it touches, and with them the widgets beneath).
// Every entry and every record is delivered, in the order posted; of the counters and of each
// display only the latest value is, since only that is ever seen.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <mutex>
#include <vector>

class LinkHandOff : public QObject {
    Q_OBJECT
  public:
    // One traffic-log entry, with the page that was current when it was produced.
    struct Entry {
        double time = 0;
        QByteArray bytes;
        QString direction;  // "RX" or "TX"
        int page = -1;
    };
    struct Receivers {
        std::function<void(std::vector<Entry>&)> entries;
        std::function<void(int rx_count, int tx_count)> counters;
    };

    static constexpr int kIntervalMs = 50;

    // Lives in the thread that creates it (the GUI thread), where batches are delivered.
    explicit LinkHandOff(int interval_ms = kIntervalMs);
    ~LinkHandOff() override;

    // Set once in the GUI thread, before anything is posted.
    void set_receivers(Receivers receivers);

    // Any thread.
    void post_entry(double time, const QByteArray& bytes, const QString& direction, int page);
    void post_counters(int rx_count, int tx_count);
    // `show` runs in the GUI thread and shows the value it carries. Of the displays posted
    // under one key (a display's owner, say) while a batch waits, only the last one runs.
    void post_display(const void* key, std::function<void()> show);
    // `record` runs in the GUI thread; unlike a display, every record posted runs, in order,
    // before the displays of its batch (a reading that a trend keeps, say).
    void post_record(std::function<void()> record);

    // GUI thread: delivers whatever waits, now.
    void deliver();
    // GUI thread, when the program ends: delivers the waiting entries (they still reach the
    // capture files) and drops the rest, since nothing is shown any more.
    void deliver_entries_at_exit();
    // Batches delivered since start-up (for tests and benchmarks).
    long long deliveries() const { return deliveries_; }

  private:
    struct Display {
        const void* key;
        std::function<void()> show;
    };
    struct Batch {
        std::vector<Entry> entries;
        bool has_counters = false;
        int rx_count = 0;
        int tx_count = 0;
        std::vector<Display> displays;
        std::vector<std::function<void()>> records;
    };
    // Called with the lock held: schedules a delivery unless one is scheduled.
    bool take_schedule();
    void schedule();
    void posted();  // GUI thread, by the queued call

    const int interval_ms_;
    Receivers receivers_;
    std::mutex mutex_;
    Batch waiting_;
    bool scheduled_ = false;
    QTimer timer_;              // delays a delivery that would come sooner than interval_ms
    QElapsedTimer since_last_;  // time since the last delivery
    long long deliveries_ = 0;
};
