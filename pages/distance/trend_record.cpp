/*
 * Keeps a bounded, time-ordered history of distance samples, thins stretches of it for plotting
 * and writes it out as CSV. Each append stores the sample in a block and also folds it into a
 * running min/max summary. Thinning finds its range by binary search, then walks it once, taking a
 * whole summary where one fits inside a pixel column and single samples elsewhere. Summaries carry
 * running sample numbers, which become ring indexes by subtracting the count of dropped samples,
 * so nothing needs renumbering when old samples leave. The binary search relies on append keeping
 * times in order.
 */
#include "pages/distance/trend_record.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trend_record {

const QVector<int>& window_lengths() {
    static const QVector<int> lengths = {10, 30, 60, 300, 600, 1800, kLongestWindow};
    return lengths;
}

// At least one sample is kept, so newest() has something to return after any append.
Ring::Ring(long long capacity) : capacity_(std::max(1LL, capacity)) {}

void Ring::append(Sample sample) {
    if (size_ > 0)
        sample.time = std::max(sample.time, newest().time);
    // A block is reserved at full size and never grows past it, so filling it moves no samples.
    if (blocks_.empty() || blocks_.back().size() == static_cast<std::size_t>(kBlock)) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(sample);
    ++size_;

    // Checked before the sample is added, so the one that breaks a limit opens the next summary.
    // With samples 20 ms apart, those at 0, 20 and 40 ms join; the one at 60 ms closes the run at
    // three, too few to keep.
    if (open_.count > 0 &&
        (open_.count == kSummarySamples || sample.time - open_.first_time > kSummarySeconds))
        close_summary();
    if (open_.count == 0) {
        open_ = Summary{};
        open_.start = appended_;
        open_.first_time = sample.time;
    }
    // Offsets from the first sample stay small enough for a float; a full clock time in seconds
    // since 1970 would lose its fractions.
    const float after = static_cast<float>(sample.time - open_.first_time);
    ++open_.count;
    open_.last_time = sample.time;
    if (sample.missing) {
        if (!open_.any_missing)
            open_.missing_after = after;
        open_.any_missing = true;
    } else {
        for (std::size_t c = 0; c < kChannels; ++c) {
            const std::uint16_t v = sample.values[c];
            // Strict comparisons keep the earliest time when a value repeats.
            if (!open_.any_reading || v < open_.min[c]) {
                open_.min[c] = v;
                open_.min_after[c] = after;
            }
            if (!open_.any_reading || v > open_.max[c]) {
                open_.max[c] = v;
                open_.max_after[c] = after;
            }
        }
        open_.any_reading = true;
    }
    ++appended_;

    // One sample came in, so dropping one is enough. appended_ must already be raised here,
    // because dropped() is computed from it.
    if (size_ > capacity_) {
        --size_;
        if (++front_ == kBlock) {
            blocks_.pop_front();
            front_ = 0;
        }
        // A summary goes with its first sample; the rest of its samples are read one by one.
        while (!summaries_.empty() && summaries_.front().start < dropped())
            summaries_.pop_front();
    }
}

void Ring::close_summary() {
    // A summary of a few samples saves nothing over reading them (a slow sensor's samples
    // are read one by one).
    if (open_.count >= kSummaryLeast)
        summaries_.push_back(open_);
    open_ = Summary{};
}

// appended_ is kept, so numbering runs on and dropped() equals it until the next append.
void Ring::clear() {
    blocks_.clear();
    summaries_.clear();
    open_ = Summary{};
    size_ = 0;
    front_ = 0;
}

// The index must lie in 0 to size() - 1; it isn't checked. With front_ at 16000, index 500 gives
// 16500, which is slot 116 of the second block.
const Sample& Ring::at(long long index) const {
    const long long i = front_ + index;
    return blocks_[static_cast<std::size_t>(i / kBlock)][static_cast<std::size_t>(i % kBlock)];
}

long long Ring::first_at_or_after(double time) const {
    long long lo = 0, hi = size_;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (at(mid).time < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace {

// What one pixel column of one channel keeps: its least and greatest value with the time
// each came, and the time of its first missing reply.
struct Column {
    bool any = false;
    bool gap = false;
    double min_time = 0, max_time = 0, gap_time = 0;
    int min = 0, max = 0;

    void take(double time, int value) {
        if (!any || value < min) {
            min = value;
            min_time = time;
        }
        if (!any || value > max) {
            max = value;
            max_time = time;
        }
        any = true;
    }
    void take_gap(double time) {
        if (!gap || time < gap_time)
            gap_time = time;
        gap = true;
    }
};

// Appends the column's points in the order they came and empties it.
void flush(Series& series, Column& c) {
    // At most three points come from a column: least, greatest and gap. An untouched column adds
    // none.
    struct Point {
        double time;
        double y;
    };
    Point points[3];
    int n = 0;
    if (c.any) {
        points[n++] = {c.min_time, double(c.min)};
        // A single sample or a flat run has its least and greatest at the same moment, so it gives
        // one point.
        if (c.max_time != c.min_time || c.max != c.min)
            points[n++] = {c.max_time, double(c.max)};
    }
    if (c.gap)
        points[n++] = {c.gap_time, std::numeric_limits<double>::quiet_NaN()};
    // At equal times the stable order puts the NaN after the values.
    std::stable_sort(points, points + n,
                     [](const Point& a, const Point& b) { return a.time < b.time; });
    for (int k = 0; k < n; ++k) {
        series.x.append(points[k].time);
        series.y.append(points[k].y);
    }
    c = Column{};
}

}  // namespace

QVector<Series> thin(const Ring& ring, int channels, double from, double to, int columns) {
    channels = std::clamp(channels, 1, kChannels);
    QVector<Series> out(channels);
    if (ring.empty() || !(to > from))
        return out;
    columns = std::max(1, columns);
    // One sample beyond each edge, so the line reaches the border.
    const long long first = std::max(0LL, ring.first_at_or_after(from) - 1);
    const long long end = std::min(ring.size(), ring.first_at_or_after(to) + 1);
    const double per_column = (to - from) / columns;
    // Samples outside the stretch get columns of their own, each its own point.
    auto column_of = [&](double time) {
        // With 0 to 10 s over 100 columns, 2.57 s falls in column 25. A time equal to the right
        // edge gets column 100, which counts as outside. Clamping before the cast keeps far-off
        // times within the integer's range.
        const double position = std::floor((time - from) / per_column);
        return static_cast<long long>(std::clamp(position, -1.0, static_cast<double>(columns)));
    };
    auto inside = [columns](long long column) { return column >= 0 && column < columns; };

    const std::deque<Summary>& summaries = ring.summaries();
    const long long dropped = ring.dropped();
    // The first summary that starts at or after the first sample.
    auto next = std::lower_bound(summaries.begin(), summaries.end(), first + dropped,
                                 [](const Summary& s, long long start) { return s.start < start; });

    QVector<Column> open(channels);
    long long column = std::numeric_limits<long long>::min();
    auto enter = [&](long long here) {
        // Outside the stretch every sample flushes the one before it, even in the same column
        // number.
        if (here != column || !inside(here)) {
            for (int c = 0; c < channels; ++c)
                flush(out[c], open[c]);
            column = here;
        }
    };
    long long i = first;
    while (i < end) {
        // A summary that lies whole within one column of the stretch stands for its samples.
        if (next != summaries.end() && next->start - dropped == i) {
            // The summary is passed over even if refused below; its samples are then read singly.
            const Summary& s = *next++;
            const long long here = column_of(s.first_time);
            // Times never decrease, so if the first and last share a column, all between do. Over
            // an hour in 1000 columns a column spans 3.6 s and most summaries fit; over 10 s it
            // spans 10 ms and few do.
            if (i + s.count <= end && inside(here) && column_of(s.last_time) == here) {
                enter(here);
                for (int c = 0; c < channels; ++c) {
                    const auto k = static_cast<std::size_t>(c);
                    if (s.any_reading) {
                        open[c].take(s.first_time + s.min_after[k], s.min[k]);
                        open[c].take(s.first_time + s.max_after[k], s.max[k]);
                    }
                    if (s.any_missing)
                        open[c].take_gap(s.first_time + s.missing_after);
                }
                i += s.count;
                continue;
            }
        }
        const Sample& s = ring.at(i);
        enter(column_of(s.time));
        for (int c = 0; c < channels; ++c) {
            if (s.missing)
                open[c].take_gap(s.time);
            else
                open[c].take(s.time, s.values[static_cast<std::size_t>(c)]);
        }
        ++i;
    }
    // The last column has no successor to flush it.
    for (int c = 0; c < channels; ++c)
        flush(out[c], open[c]);
    return out;
}

QByteArray utc_time_of_day(double seconds) {
    constexpr long long kDayMs = 24LL * 3600 * 1000;
    // Rounding comes before splitting, so 59.9996 s gives 00:01:00.000. Times before 1970 leave a
    // negative remainder: -0.5 s becomes 23:59:59.500.
    long long ms = std::llround(seconds * 1000.0) % kDayMs;
    if (ms < 0)
        ms += kDayMs;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return QByteArray(text);
}

bool write_csv(QIODevice& out, const Ring& ring, int channels, double start) {
    channels = std::clamp(channels, 1, kChannels);
    QByteArray chunk = "time_s";
    for (int c = 1; c <= channels; ++c)
        chunk += ",distance_" + QByteArray::number(c);
    chunk += ",missing,time_utc\r\n";
    for (long long i = 0; i < ring.size(); ++i) {
        // With two channels and start 100, a sample at 101.25 holding 500 and 620 gives
        // "1.250,500,620,0,00:01:41.250"; a missing one gives "1.250,,,1,00:01:41.250".
        const Sample& s = ring.at(i);
        chunk += QByteArray::number(s.time - start, 'f', 3);
        for (int c = 0; c < channels; ++c) {
            chunk += ',';
            if (!s.missing)
                chunk += QByteArray::number(s.values[static_cast<std::size_t>(c)]);
        }
        chunk += s.missing ? ",1," : ",0,";
        chunk += utc_time_of_day(s.time);
        chunk += "\r\n";
        // Written in pieces: an hour of readings never sits in memory twice.
        if (chunk.size() >= 1 << 16) {
            // A short write also counts as failure, and pieces already written stay in the device.
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return chunk.isEmpty() || out.write(chunk) == chunk.size();
}

}  // namespace trend_record
