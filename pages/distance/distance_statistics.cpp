/*
 * Keeps running sums per channel as readings and missing replies come in, so that the figures can
 * be worked out at any moment without the single readings being stored.
 */
#include "pages/distance/distance_statistics.h"

#include <algorithm>
#include <cmath>

namespace distance_statistics {

void ChannelSums::add(int value) {
    // The zeros that min and max start from are not readings, so the first value replaces both.
    if (readings == 0) {
        min = max = value;
    } else {
        min = std::min(min, value);
        max = std::max(max, value);
    }
    ++readings;
    // The deviation from the old mean is multiplied by the one from the new mean. For 2 then 4 the
    // mean moves from 2 to 3 and squares grows by 2 * 1 = 2, so figures() gives sqrt(2 / 1), about
    // 1.41.
    const double before = value - mean;
    mean += before / static_cast<double>(readings);
    squares += before * (value - mean);
}

ReadingSums::ReadingSums(int count) : channels(std::clamp(count, 1, kChannels)) {}

void ReadingSums::add_reading(const std::array<int, kChannels>& values) {
    for (int i = 0; i < channels; ++i)
        channel[static_cast<std::size_t>(i)].add(values[static_cast<std::size_t>(i)]);
}

void ReadingSums::add_missing() {
    ++missing;
}

QVector<ChannelFigures> figures(const ReadingSums& sums, double seconds) {
    QVector<ChannelFigures> out;
    for (int i = 0; i < sums.channels; ++i) {
        const ChannelSums& c = sums.channel[static_cast<std::size_t>(i)];
        ChannelFigures f;
        f.channel = i + 1;
        f.readings = c.readings;
        f.rate = seconds > 0 ? static_cast<double>(c.readings) / seconds : 0.0;
        if (c.readings > 0) {
            f.min = c.min;
            f.max = c.max;
            f.mean = c.mean;
        }
        if (c.readings > 1)
            f.stddev = std::sqrt(c.squares / static_cast<double>(c.readings - 1));
        f.missing = sums.missing;
        const long long expected = c.readings + sums.missing;
        f.missing_share =
            expected > 0 ? static_cast<double>(sums.missing) / static_cast<double>(expected) : 0.0;
        out.append(f);
    }
    return out;
}

}  // namespace distance_statistics
