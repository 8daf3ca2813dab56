#include "support/line_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

double line_ms(int bytes, int baud) {
    return 1000.0 * 10.0 * bytes / (baud > 0 ? baud : 9600);
}

int wake_up_stall_ms() {
    static const int stall = [] {
        using clock = std::chrono::steady_clock;
        double worst = 0.0;
        for (int i = 0; i < 50; ++i) {
            const auto before = clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double slept =
                std::chrono::duration<double, std::milli>(clock::now() - before).count();
            worst = std::max(worst, slept - 1.0);
        }
        return std::max(1, static_cast<int>(std::ceil(worst)));
    }();
    return stall;
}

int line_margin_ms(int bytes, int baud, int floor_ms) {
    // A hand-over crosses a few threads (far end, link, GUI), each of which may wake late,
    // and a calibration of a fraction of a second sees only part of what a loaded machine
    // does over a whole test: a hundred times the stall covers both.
    const int slack = 100 * wake_up_stall_ms();
    return std::max(floor_ms, static_cast<int>(std::ceil(2.0 * line_ms(bytes, baud))) + slack);
}
