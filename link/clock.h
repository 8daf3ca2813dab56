// The program's clock: seconds as a double. Production reads the wall clock once and then
// advances it with the monotonic clock, so a change of the system time never stalls the
// scheduler; tests inject a virtual clock.
#pragma once

#include <functional>

using Clock = std::function<double()>;

// Wall-clock seconds at the first call, advanced by the monotonic clock afterwards.
double program_seconds();
