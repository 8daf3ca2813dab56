// The link engine's pure core driven as the link thread drives it, under virtual time: a pass
// on every chunk that reaches the program and at every deadline, the clock jumping from event
// to event; the thread's timer works in whole milliseconds, at least one. Optionally a far end
// (the simulated sensor's engine) hears what reaches it, and its answers go to `hear`.
//
// On equal times: bytes reach the far end, then the far end's own deadline, then bytes reach
// the program, then the engine's deadline.
//
// A line whose two ends run at different speeds is the caller's to model: its `hear` turns
// what the far end sends into the bytes this end would read.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "link/engine_core.h"
#include "sim/sim_engine.h"

class VirtualLine {
  public:
    explicit VirtualLine(EngineHost& host) : core(times, buffers, host, [this] { return now; }) {}

    // Bytes that reach the program whole at time t.
    void arrive(double t, const QByteArray& bytes) { to_program.emplace(t, bytes); }
    // Bytes that reach the far end whole at time t, sent at `baud`.
    void reach_far_end(double t, const QByteArray& bytes, int baud) {
        to_far_end.emplace(t, std::make_pair(bytes, baud));
    }

    // The link thread's timer for the engine's next deadline.
    double timer_deadline() const {
        const double deadline = core.next_deadline();
        if (deadline == EngineCore::kNever)
            return deadline;
        return now + std::max(0.001, std::round((deadline - now) * 1000.0) / 1000.0);
    }

    // Runs every event up to `end`, the clock then standing at `end`; or, when `done` is given,
    // until it holds after an event, the clock then standing at that event.
    void run_until(double end, const std::function<bool()>& done = {}) {
        while (true) {
            const double never = EngineCore::kNever;
            const double s = to_far_end.empty() ? never : to_far_end.begin()->first;
            const double k = sensor ? sensor->next_deadline() : never;
            const double a = to_program.empty() ? never : to_program.begin()->first;
            const double c = timer_deadline();
            const double next = std::min({s, k, a, c});
            if (next > end || next == never)
                break;
            now = std::max(now, next);
            if (next == s) {
                const auto [bytes, baud] = to_far_end.begin()->second;
                to_far_end.erase(to_far_end.begin());
                if (sensor && hear)
                    hear(sensor->feed(now, bytes, baud));
            } else if (next == k) {
                if (hear)
                    hear(sensor->tick(now));
                else
                    sensor->tick(now);
            } else if (next == a) {
                QByteArray bytes = to_program.begin()->second;
                to_program.erase(to_program.begin());
                core.pass([&] { return std::exchange(bytes, QByteArray()); });
            } else {
                core.pass([] { return QByteArray(); });
            }
            if (after_event)
                after_event();
            if (done && done())
                return;
        }
        now = std::max(now, end);
    }

    double now = 100.0;
    LinkTimes times;
    LinkBuffers buffers;
    EngineCore core;
    std::multimap<double, QByteArray> to_program;
    std::multimap<double, std::pair<QByteArray, int>> to_far_end;
    std::unique_ptr<sim::SimEngine> sensor;
    std::function<void(const std::vector<sim::SimOutput>&)> hear;
    std::function<void()> after_event;  // after every pass, as the queued slots run
};
