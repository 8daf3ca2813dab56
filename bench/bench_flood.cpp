// The traffic log under a flood, printed for the record (not a pass/fail test). Page 3 is
// current with its capture box checked.
//   Phase 1: entries arrive through the bridge as the link thread emits them, at a fixed rate
//            (default 5000 per second).
//   Phase 2: a pseudo-terminal writer streams short frames at 128000 baud with no pause.
// For each phase: the GUI thread's event latency (a 10 ms timer measuring its own lateness)
// p50 / p99 / max, the entries shown per second (lines in the capture file, which receives
// every shown entry), and resident memory at the start and the end.
// Usage: bench_flood [seconds-per-phase] [entries-per-second]
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

namespace {

double rss_mb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Latency {
    std::vector<double> late_ms;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer timer;
    void start() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last)
                late_ms.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
            last = now;
        });
        clock.start();
        timer.start();
    }
    void report() {
        timer.stop();
        std::sort(late_ms.begin(), late_ms.end());
        auto at = [this](double q) {
            return late_ms.empty() ? 0.0 : late_ms[std::size_t(q * (late_ms.size() - 1))];
        };
        std::printf("  GUI event latency ms  p50 %.2f  p99 %.2f  max %.2f  (%zu samples)\n",
                    at(0.5), at(0.99), late_ms.empty() ? 0.0 : late_ms.back(), late_ms.size());
    }
};

int capture_lines(AppFixture& app) {
    const QStringList& names = *app.ctx().traffic_log.capture_names(QStringLiteral("com_"));
    if (names.isEmpty())
        return 0;
    QFile f(names.last());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

AppFixture::Options quiet_console(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    o.tweak = [](AppEnvironment& env) { env.console = fd_console(::open("/dev/null", O_WRONLY)); };
    return o;
}

void run_phase(AppFixture& app, double seconds, const std::function<void(std::atomic<bool>&)>& feed,
               const char* title) {
    std::printf("%s\n", title);
    app.go_to_page(3);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(false);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
    const double rss_start = rss_mb();
    Latency latency;
    latency.start();
    std::atomic<bool> stop{false};
    std::thread producer([&] { feed(stop); });
    QElapsedTimer t;
    t.start();
    double rss_mid = 0;
    while (t.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (rss_mid == 0 && t.elapsed() > seconds * 500)
            rss_mid = rss_mb();
    }
    stop = true;
    producer.join();
    wait_until([] { return false; }, 300);  // the last batch
    latency.report();
    const int lines = capture_lines(app);
    std::printf("  entries shown %d  (%.0f per second)  lines in the box %d\n", lines,
                lines / seconds,
                app.find<QTextEdit>("terminalLogView")->document()->blockCount() - 1);
    std::printf("  resident memory MB  start %.1f  half-way %.1f  end %.1f\n", rss_start, rss_mid,
                rss_mb());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 5000;

    {
        AppFixture app(quiet_console({}));
        LinkHandOff* bridge = &app.ctx().link_hand_off;
        run_phase(
            app, seconds,
            [bridge, rate](std::atomic<bool>& stop) {
                const QByteArray frame = QByteArray::fromHex("ff04d2d5");
                QElapsedTimer t;
                t.start();
                long long sent = 0;
                while (!stop) {
                    const long long due = t.nsecsElapsed() * rate / 1000000000LL;
                    for (; sent < due; ++sent)
                        bridge->post_entry(sent / double(rate), frame, QStringLiteral("RX"), 3);
                    QThread::usleep(200);
                }
            },
            qPrintable(QStringLiteral("Phase 1: %1 entries per second through the bridge, %2 s")
                           .arg(rate)
                           .arg(seconds)));
    }
    {
        PtyPeer peer;
        AppFixture app(quiet_console({peer.slave_path()}));
        if (!app.open_port(peer.slave_path(), QStringLiteral("128000"))) {
            std::printf("Phase 2: the port could not be opened at 128000 baud\n");
            return 1;
        }
        run_phase(
            app, seconds,
            [&peer](std::atomic<bool>& stop) {
                // 12800 bytes per second, in 4-byte frames written back to back.
                const QByteArray frame = QByteArray::fromHex("ff04d2d5");
                QElapsedTimer t;
                t.start();
                long long sent = 0;
                while (!stop) {
                    const long long due = t.nsecsElapsed() * 3200 / 1000000000LL;
                    QByteArray chunk;
                    for (; sent < due; ++sent)
                        chunk += frame;
                    if (!chunk.isEmpty())
                        peer.write(chunk);
                    QThread::usleep(500);
                }
            },
            "Phase 2: a pseudo-terminal writer at 128000 baud with no pause");
        app.close_port();
    }
    return 0;
}
