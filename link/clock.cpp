/*
 * Two function-local statics, set once on the first call even when threads race, anchor every
 * later result.
 */
#include "link/clock.h"

#include <chrono>

double program_seconds() {
    using namespace std::chrono;
    static const double wall_at_start =
        duration<double>(system_clock::now().time_since_epoch()).count();
    static const steady_clock::time_point steady_at_start = steady_clock::now();
    return wall_at_start + duration<double>(steady_clock::now() - steady_at_start).count();
}
