// The distance trend's record: every reading and missing reply since the distance page started
// reading, in a ring of bounded size; the thinning that turns any stretch of it into at most a
// few points per pixel column; and its CSV form.
// Widget-free and single-threaded (the GUI thread's).
#pragma once

#include <QByteArray>
#include <QVector>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class QIODevice;

namespace trend_record {

constexpr int kChannels = 4;

// The window lengths offered, in seconds: 10 s up to one hour.
const QVector<int>& window_lengths();
constexpr int kLongestWindow = 3600;
// The most readings a second the line carries: 4-byte frames, 10 bits a byte, at the fastest
// speed offered (128000 baud).
constexpr int kMostReadingsPerSecond = 128000 / 10 / 4;
// What the ring holds at most: the longest window at that rate.
constexpr long long kRingCapacity = static_cast<long long>(kLongestWindow) * kMostReadingsPerSecond;

struct Sample {
    double time = 0.0;  // the program's clock, seconds
    std::array<std::uint16_t, kChannels> values{};
    bool missing = false;  // a command that got no reading (values unused)
};

// The least and greatest value of each channel over a short run of consecutive samples (at
// most kSummarySamples of them within kSummarySeconds), so that a long stretch is thinned
// from a few summaries per pixel column instead of every sample.
struct Summary {
    long long start = 0;  // the number of samples appended before its first one
    int count = 0;
    double first_time = 0.0;
    double last_time = 0.0;
    bool any_reading = false;
    bool any_missing = false;
    float missing_after = 0.0f;  // the first missing reply, seconds after first_time
    std::array<std::uint16_t, kChannels> min{};
    std::array<std::uint16_t, kChannels> max{};
    std::array<float, kChannels> min_after{};  // when the least value came, after first_time
    std::array<float, kChannels> max_after{};
};
constexpr int kSummarySamples = 64;
constexpr double kSummarySeconds = 0.05;
constexpr int kSummaryLeast = 4;  // fewer samples within kSummarySeconds make no summary

// The latest `capacity` samples, oldest first. Memory is taken in blocks as samples come, so
// a slow sensor holds little; when the ring is full, each new sample pushes out the oldest.
class Ring {
  public:
    explicit Ring(long long capacity = kRingCapacity);

    // Times never go back: a sample older than the newest is kept at the newest's time.
    void append(Sample sample);
    void clear();

    long long size() const { return size_; }
    long long capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const Sample& at(long long index) const;  // 0 is the oldest
    const Sample& newest() const { return at(size_ - 1); }
    // The index of the first sample at or after `time` (size() when there is none).
    long long first_at_or_after(double time) const;

    // Samples appended before the oldest one still held.
    long long dropped() const { return appended_ - size_; }
    // The closed summaries whose samples are all still held, oldest first; the newest samples
    // (those of the summary still open) have none yet.
    const std::deque<Summary>& summaries() const { return summaries_; }

    static constexpr int kBlock = 16384;

  private:
    void close_summary();

    std::deque<std::vector<Sample>> blocks_;
    long long capacity_;
    long long size_ = 0;
    long long appended_ = 0;
    int front_ = 0;  // index of the oldest sample in the first block
    std::deque<Summary> summaries_;
    Summary open_;
};

// One channel's line over a stretch of time: x in seconds, y the distance; NaN in y breaks
// the line where replies went missing.
struct Series {
    QVector<double> x;
    QVector<double> y;
};

// The samples between `from` and `to` (and the one just outside each edge, so the line runs
// to the border) for the first `channels` channels, thinned to `columns` pixel columns: of
// each column its least and greatest value in the order they came, and a break where a reply
// went missing. So a stretch draws in at most about three points per column, however many
// readings it holds.
QVector<Series> thin(const Ring& ring, int channels, double from, double to, int columns);

// The time of day of `seconds` on the program's clock (seconds since 1970 UTC) in UTC,
// "hh:mm:ss.zzz".
QByteArray utc_time_of_day(double seconds);

// Writes the ring as CSV: a header "time_s,distance_1..N,missing,time_utc", then one line per
// sample, time in seconds after `start` with millisecond digits, the values of the first
// `channels` channels, the missing-reply mark 1 (values empty) or 0, and the sample's time of
// day in UTC (utc_time_of_day). Lines end in CR LF. False when the device refused a write.
bool write_csv(QIODevice& out, const Ring& ring, int channels, double start);

}  // namespace trend_record
