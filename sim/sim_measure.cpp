/*
 * Computes distance and temperature from the time alone, except for the noise of realtime(), which
 * advances the generator, so its values depend on how many calls came before.
 */
#include "sim/sim_measure.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr double kPi = 3.14159265358979323846;

int clamp_u16(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 65535.0)));
}
}  // namespace

std::uint32_t SimRandom::next() {
    std::uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x;
}

int SimRandom::range(int lo, int hi) {
    if (hi <= lo) {
        return lo;
    }
    // Both ends count: -4 to 4 gives a span of 9, and the remainder 0 to 8 is added to -4.
    const std::uint32_t span = static_cast<std::uint32_t>(hi - lo) + 1u;
    return lo + static_cast<int>(next() % span);
}

void DistanceModel::configure(int fixed_distance, std::uint32_t seed) {
    fixed_ = fixed_distance;
    random_.reseed(seed);
}

int DistanceModel::processed(double t, int channel) const {
    if (fixed_ >= 0) {
        return clamp_u16(fixed_ + 100.0 * channel);
    }
    // A target drifting 300 mm either side of 1500 mm over 20 s; the other channels look at
    // targets further away with another phase.
    const double phase = 2.0 * kPi * t / 20.0 + 0.9 * channel;
    // At t = 5 s channel 0 is a quarter turn on, so the sine is 1 and the result 1800.
    return clamp_u16(1500.0 + 200.0 * channel + 300.0 * std::sin(phase));
}

int DistanceModel::realtime(double t, int channel) {
    const int value = processed(t, channel);
    if (fixed_ >= 0) {
        return value;
    }
    return clamp_u16(value + random_.range(-4, 4));
}

int DistanceModel::temperature_tenths(double t) const {
    return clamp_u16(235.0 + 5.0 * std::sin(2.0 * kPi * t / 120.0));
}

}  // namespace sim
