// Link engine figures over a pseudo-terminal, printed for the record (not a pass/fail test):
//   - CPU time of the link thread while the port is open and the line idle;
//   - delay from the end of the quiet gap to the hand-off of a reply (p50, p99, max);
//   - delay from a cycle's due time to its send (p50, p99, max);
//   - for comparison, the machine's own timer over the same minutes: how late a bare thread
//     wakes from a sleep to an absolute deadline every 50 ms (no port, no event loop), run
//     beside the link so that both meet the same pauses of a shared or virtual machine. The
//     link cannot be more punctual than this floor.
// Usage: bench_link [seconds-per-phase]
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/engine_core.h"
#include "link/link_thread.h"
#include "support/pty_peer.h"

namespace {

// The engine's host and its one client: records when a cycle and a hand-off come.
struct BenchHooks : EngineHost, LinkClient {
    std::atomic<bool> sending{false};
    double cycle = 0.05;
    double gap = 0.01;
    LinkTimes* tick = nullptr;
    SerialLink* uart = nullptr;
    std::mutex mutex;
    std::vector<double> handoff_delays, cycle_delays;
    double last_send = 0;

    LinkClient* client() const override { return const_cast<BenchHooks*>(this); }
    bool send_enabled() const override { return sending; }
    void send(const QByteArray&) override {}
    double cycle_seconds(double) const override { return cycle; }
    double gap_seconds() const override { return gap; }
    LinkEffects cycle_due() override {
        const double now = program_seconds();
        std::lock_guard<std::mutex> lock(mutex);
        if (last_send > 0)
            cycle_delays.push_back(now - (last_send + cycle));
        last_send = now;
        return {};
    }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {
        const double now = program_seconds();
        std::lock_guard<std::mutex> lock(mutex);
        handoff_delays.push_back(now - (tick->last_receive + gap));
    }
    void console(const QString&) override {}
};

long thread_cpu_ticks(long tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();  // utime + stime
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-34s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * v.size()))] * 1000.0; };
    std::printf("%-34s n=%zu  p50=%.3f ms  p99=%.3f ms  max=%.3f ms\n", what, v.size(), at(0.5),
                at(0.99), v.back() * 1000.0);
}

// Sleeps to an absolute deadline every 50 ms and records how late each wake is.
struct BareSleeper {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int phase = 0;                    // the phase of the link it runs beside
    std::vector<double> lateness[2];  // phase 0, phase 1

    void run() {
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        add_ns(due, 25 * 1000 * 1000);
        while (!stop) {
            add_ns(due, 50 * 1000 * 1000);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double late =
                double(now.tv_sec - due.tv_sec) + double(now.tv_nsec - due.tv_nsec) * 1e-9;
            std::lock_guard<std::mutex> lock(mutex);
            lateness[phase].push_back(late);
        }
    }
    static void add_ns(timespec& t, long ns) {
        t.tv_nsec += ns;
        while (t.tv_nsec >= 1000 * 1000 * 1000) {
            t.tv_nsec -= 1000 * 1000 * 1000;
            ++t.tv_sec;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    PtyPeer peer;
    LinkTimes tick;
    BenchHooks hooks;
    hooks.tick = &tick;
    SerialLinkHooks uh{[] { return 1; },
                       [](int) { return false; },
                       [] { return false; },
                       [](int, double, const QByteArray&) {},
                       [](const QString&) {},
                       program_seconds,
                       [] { return QList<PortInfo>(); }};
    SerialLink uart(tick, uh);
    EngineCore core(tick, uart, hooks, program_seconds);
    LinkThread link(uart, core, {}, program_seconds);
    PortSettings s;
    s.name = peer.slave_path();
    s.baud = 115200;
    long tid = 0;
    int ok = 0;
    link.run_sync([&] {
        ok = uart.open_port(s);
        tid = syscall(SYS_gettid);
        link.worker()->start_engine();
    });
    if (!ok) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(s.name));
        return 1;
    }
    const long hz = sysconf(_SC_CLK_TCK);

    // 1. Idle: port open, nothing to send, nothing arriving.
    const long idle0 = thread_cpu_ticks(tid);
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const long idle1 = thread_cpu_ticks(tid);
    std::printf("idle CPU of the link thread         %.2f %% of one core over %.1f s\n",
                100.0 * (idle1 - idle0) / hz / seconds, seconds);

    // The floor runs beside phases 2 and 3, its deadlines 25 ms off the link's.
    BareSleeper floor;
    std::thread floor_thread([&floor] { floor.run(); });

    // 2. Replies: a 10-byte burst every 50 ms; the hand-off should follow the 10 ms gap.
    const int bursts = static_cast<int>(seconds / 0.05);
    for (int i = 0; i < bursts; ++i) {
        peer.write(QByteArray(10, char(i)));
        QThread::msleep(50);
    }
    QThread::msleep(100);
    report("gap end -> hand-off", hooks.handoff_delays);
    {
        std::lock_guard<std::mutex> lock(floor.mutex);
        floor.phase = 1;
        report("  beside it: bare sleep, 50 ms", floor.lateness[0]);
    }

    // 3. Cycles: a 50 ms cycle while the line is idle.
    const long busy0 = thread_cpu_ticks(tid);
    hooks.sending = true;
    link.wake();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    hooks.sending = false;
    link.wake();
    const long busy1 = thread_cpu_ticks(tid);
    report("cycle due -> send (50 ms cycle)", hooks.cycle_delays);
    std::printf("CPU of the link thread, 50 ms cycle  %.2f %% of one core\n",
                100.0 * (busy1 - busy0) / hz / seconds);

    floor.stop = true;
    floor_thread.join();
    report("  beside it: bare sleep, 50 ms", floor.lateness[1]);
    return 0;
}
