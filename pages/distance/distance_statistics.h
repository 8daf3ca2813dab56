// Figures of a run of distance readings, per channel: how many readings, how fast they came,
// their least, greatest and mean value, their standard deviation, and how many replies went
// missing with their share. The trend window computes them over its visible window and since
// its last reset, `sensor-cli distance` over its whole run, both through `figures()`, so the
// two give the same numbers for the same readings.
// Pure: no widget, no thread, no clock.
#pragma once

#include <QVector>
#include <array>

namespace distance_statistics {

constexpr int kChannels = 4;

// One channel's running sums (Welford's form, which keeps the variance exact over millions
// of readings).
struct ChannelSums {
    long long readings = 0;
    int min = 0;
    int max = 0;
    double mean = 0.0;
    double squares = 0.0;  // sum of squared deviations from the mean

    void add(int value);
};

// Readings and missing replies of up to four channels, counted from a start (a reset, the
// start of a run, the left edge of a window).
struct ReadingSums {
    explicit ReadingSums(int channels = 1);

    // One reading; its first `channels` values count.
    void add_reading(const std::array<int, kChannels>& values);
    // A command that got no reading: every channel missed it.
    void add_missing();

    int channels = 1;  // 1 to 4
    std::array<ChannelSums, kChannels> channel{};
    long long missing = 0;
};

struct ChannelFigures {
    int channel = 1;  // 1 to 4
    long long readings = 0;
    double rate = 0.0;  // readings per second
    // Least, greatest and mean value and the sample standard deviation (n - 1); all 0 without
    // readings, the deviation 0 with one reading.
    int min = 0;
    int max = 0;
    double mean = 0.0;
    double stddev = 0.0;
    long long missing = 0;
    // Missing replies among the replies expected (readings + missing), 0 to 1; 0 when none
    // was expected.
    double missing_share = 0.0;
};

// The figures of each of the sums' channels over `seconds` of time (the rate is 0 when
// `seconds` is not above 0).
QVector<ChannelFigures> figures(const ReadingSums& sums, double seconds);

}  // namespace distance_statistics
