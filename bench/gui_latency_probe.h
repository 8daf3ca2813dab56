// The GUI thread's event latency, measured the same way in every benchmark that compares
// programs: a 10 ms precise timer on the GUI thread records how late each of its ticks comes
// (interval minus 10 ms, never below 0). report() prints one line that bench/side_by_side.py
// reads:
//   gui_latency_ms p50 0.05 p99 0.40 max 1.20 samples 1999
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

class GuiLatencyProbe {
  public:
    static constexpr int kIntervalMs = 10;

    void start() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_)
                late_ms_.push_back(std::max(0.0, (now - last_) / 1e6 - kIntervalMs));
            last_ = now;
        });
        late_ms_.reserve(1 << 16);
        clock_.start();
        timer_.start();
    }

    void stop() { timer_.stop(); }

    void report(FILE* out = stdout) {
        stop();
        std::vector<double> sorted = late_ms_;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&sorted](double q) {
            return sorted.empty() ? 0.0 : sorted[std::size_t(q * double(sorted.size() - 1))];
        };
        std::fprintf(out, "gui_latency_ms p50 %.3f p99 %.3f max %.3f samples %zu\n", at(0.5),
                     at(0.99), sorted.empty() ? 0.0 : sorted.back(), sorted.size());
        std::fflush(out);
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> late_ms_;
};
