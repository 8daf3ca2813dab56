// What the simulated sensor measures: a distance that moves slowly and plausibly over time,
// with a little noise, and the temperature. Everything is deterministic for a given seed.
#pragma once

#include <cstdint>

namespace sim {

// Small pseudo-random generator (xorshift32): the same seed gives the same numbers on every
// platform, so a simulated run can be repeated exactly.
class SimRandom {
  public:
    explicit SimRandom(std::uint32_t seed = 1) { reseed(seed); }
    void reseed(std::uint32_t seed) { state_ = seed != 0 ? seed : 0x9E3779B9u; }
    std::uint32_t next();
    // A number from lo to hi, both included.
    int range(int lo, int hi);

  private:
    std::uint32_t state_ = 1;
};

class DistanceModel {
  public:
    // `fixed_distance` >= 0 pins the distance (channel k reports fixed + 100 k); -1 lets it
    // move along a slow sine around 1500 mm.
    void configure(int fixed_distance, std::uint32_t seed);

    // The filtered distance in mm of channel 0 to 3 at time t (seconds).
    int processed(double t, int channel = 0) const;
    // The unfiltered distance: the filtered one plus a few mm of noise (none when pinned).
    int realtime(double t, int channel = 0);
    // Temperature in tenths of a degree Celsius.
    int temperature_tenths(double t) const;

  private:
    int fixed_ = -1;
    SimRandom random_;
};

}  // namespace sim
