#include "pages/distance/trend_record.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <limits>

namespace trend_record {

const QVector<int>& window_lengths() {
    static const QVector<int> lengths = {10, 30, 60, 300, 600, 1800, kLongestWindow};
    return lengths;
}

Ring::Ring(long long capacity) : capacity_(std::max(1LL, capacity)) {}

void Ring::append(Sample sample) {
    if (size_ > 0)
        sample.time = std::max(sample.time, newest().time);
    if (blocks_.empty() || blocks_.back().size() == static_cast<std::size_t>(kBlock)) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(sample);
    ++size_;
    if (size_ > capacity_) {
        --size_;
        if (++front_ == kBlock) {
            blocks_.pop_front();
            front_ = 0;
        }
    }
}

void Ring::clear() {
    blocks_.clear();
    size_ = 0;
    front_ = 0;
}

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

// What one pixel column of one channel keeps.
struct Column {
    bool any = false;
    long long min_at = 0, max_at = 0, gap_at = -1;
    int min = 0, max = 0;
};

void flush(Series& series, const Ring& ring, Column& c, int channel) {
    if (!c.any && c.gap_at < 0)
        return;
    struct Point {
        long long at;
        double y;
    };
    Point points[3];
    int n = 0;
    if (c.any) {
        points[n++] = {c.min_at, double(c.min)};
        if (c.max_at != c.min_at)
            points[n++] = {c.max_at, double(c.max)};
    }
    if (c.gap_at >= 0)
        points[n++] = {c.gap_at, std::numeric_limits<double>::quiet_NaN()};
    std::sort(points, points + n, [](const Point& a, const Point& b) { return a.at < b.at; });
    for (int k = 0; k < n; ++k) {
        series.x.append(ring.at(points[k].at).time);
        series.y.append(points[k].y);
    }
    (void)channel;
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
    QVector<Column> open(channels);
    long long column = std::numeric_limits<long long>::min();
    for (long long i = first; i < end; ++i) {
        const Sample& s = ring.at(i);
        // Samples outside the stretch get columns of their own, each its own point.
        const double position = std::floor((s.time - from) / per_column);
        const long long here =
            static_cast<long long>(std::clamp(position, -1.0, static_cast<double>(columns)));
        if (here != column || here < 0 || here >= columns) {
            for (int c = 0; c < channels; ++c)
                flush(out[c], ring, open[c], c);
            column = here;
        }
        for (int c = 0; c < channels; ++c) {
            Column& col = open[c];
            if (s.missing) {
                if (col.gap_at < 0)
                    col.gap_at = i;
                continue;
            }
            const int v = s.values[static_cast<std::size_t>(c)];
            if (!col.any) {
                col.any = true;
                col.min = col.max = v;
                col.min_at = col.max_at = i;
            } else if (v < col.min) {
                col.min = v;
                col.min_at = i;
            } else if (v > col.max) {
                col.max = v;
                col.max_at = i;
            }
        }
    }
    for (int c = 0; c < channels; ++c)
        flush(out[c], ring, open[c], c);
    return out;
}

bool write_csv(QIODevice& out, const Ring& ring, int channels, double start) {
    channels = std::clamp(channels, 1, kChannels);
    QByteArray chunk = "time_s";
    for (int c = 1; c <= channels; ++c)
        chunk += ",distance_" + QByteArray::number(c);
    chunk += ",missing\r\n";
    for (long long i = 0; i < ring.size(); ++i) {
        const Sample& s = ring.at(i);
        chunk += QByteArray::number(s.time - start, 'f', 3);
        for (int c = 0; c < channels; ++c) {
            chunk += ',';
            if (!s.missing)
                chunk += QByteArray::number(s.values[static_cast<std::size_t>(c)]);
        }
        chunk += s.missing ? ",1\r\n" : ",0\r\n";
        // Written in pieces: an hour of readings never sits in memory twice.
        if (chunk.size() >= 1 << 16) {
            if (out.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return chunk.isEmpty() || out.write(chunk) == chunk.size();
}

}  // namespace trend_record
