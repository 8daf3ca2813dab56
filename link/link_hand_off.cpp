/*
 * Posts from any thread add to one mutex-guarded batch, and a post that finds no delivery
 * scheduled queues posted() on the GUI thread. posted() delivers at once or starts the timer for
 * the rest of the interval. deliver() swaps the batch out under the lock and runs the receivers
 * and closures after releasing it, so they may post again without deadlock.
 */
#include "link/link_hand_off.h"

#include <QMetaObject>

LinkHandOff::LinkHandOff(int interval_ms) : interval_ms_(interval_ms) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LinkHandOff::deliver);
}

LinkHandOff::~LinkHandOff() = default;

void LinkHandOff::set_receivers(Receivers receivers) {
    receivers_ = std::move(receivers);
}

// Stays true until the batch is swapped out, so posts made while the timer runs queue no further
// call.
bool LinkHandOff::take_schedule() {
    if (scheduled_)
        return false;
    scheduled_ = true;
    return true;
}

void LinkHandOff::schedule() {
    // A queued call, also from the GUI thread itself: a receiver never runs inside a post.
    QMetaObject::invokeMethod(
        this, [this] { posted(); }, Qt::QueuedConnection);
}

void LinkHandOff::post_entry(double time, const QByteArray& bytes, const QString& direction,
                             int page) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.entries.push_back(Entry{time, bytes, direction, page});
        first = take_schedule();
    }
    if (first)
        schedule();
}

void LinkHandOff::post_counters(int rx_count, int tx_count) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.has_counters = true;
        waiting_.rx_count = rx_count;
        waiting_.tx_count = tx_count;
        first = take_schedule();
    }
    if (first)
        schedule();
}

void LinkHandOff::post_display(const void* key, std::function<void()> show) {
    bool first;
    // Destroying a closure runs its captures' destructors, and one that posted here would deadlock
    // on the non-recursive mutex.
    std::function<void()> replaced;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool found = false;
        for (Display& d : waiting_.displays)
            if (d.key == key) {
                replaced.swap(d.show);
                d.show = std::move(show);
                found = true;
                break;
            }
        if (!found)
            waiting_.displays.push_back(Display{key, std::move(show)});
        first = take_schedule();
    }
    if (first)
        schedule();
}

void LinkHandOff::post_record(std::function<void()> record) {
    bool first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.records.push_back(std::move(record));
        first = take_schedule();
    }
    if (first)
        schedule();
}

void LinkHandOff::posted() {
    // With an interval of 50, a call 20 ms after the last delivery starts the timer for 30 ms;
    // before the first delivery the full interval counts as elapsed.
    const qint64 since = since_last_.isValid() ? since_last_.elapsed() : interval_ms_;
    if (since >= interval_ms_)
        deliver();
    else if (!timer_.isActive())
        timer_.start(static_cast<int>(interval_ms_ - since));
}

void LinkHandOff::deliver_entries_at_exit() {
    timer_.stop();
    Batch batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(batch, waiting_);
        scheduled_ = true;  // nothing more is delivered
    }
    if (!batch.entries.empty() && receivers_.entries)
        receivers_.entries(batch.entries);
}

void LinkHandOff::deliver() {
    timer_.stop();
    Batch batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(batch, waiting_);
        // Cleared in the same locked step as the swap, so a post made while the receivers run
        // schedules its own delivery.
        scheduled_ = false;
    }
    // A direct call may have taken the batch before the queued one ran; returning here leaves the
    // interval unrestarted.
    if (batch.entries.empty() && !batch.has_counters && batch.displays.empty() &&
        batch.records.empty())
        return;
    since_last_.start();
    ++deliveries_;
    if (!batch.entries.empty() && receivers_.entries)
        receivers_.entries(batch.entries);
    if (batch.has_counters && receivers_.counters)
        receivers_.counters(batch.rx_count, batch.tx_count);
    for (std::function<void()>& record : batch.records)
        if (record)
            record();
    for (Display& d : batch.displays)
        if (d.show)
            d.show();
}
