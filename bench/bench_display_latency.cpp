// How long a distance frame takes from its last byte on the line to the distance page's
// display, in the whole program (printed for the record, not a pass/fail test).
//
// A writer thread in this process sends "自动串口" frames (FF hi lo sum) into a pseudo-terminal
// at absolute deadlines, each with its own value, and notes when the write of its last byte
// returned. The program (real context, Qt Serial Port backend, window shown) has the port open
// on page 0 with its default protocol, which frames these by their structure. Per frame:
//   framed:  last byte -> the link handed the frame over (the page's readingTaken time);
//   shown:   last byte -> the display showed it (distancesChanged, emitted in the GUI thread as
//            the display is set; the window takes the latest reading at most 20 times a
//            second, so only the frames that are the latest at a delivery are shown).
// Also the frames sent against the readings taken and the RX counter, the process's CPU and
// the GUI latency probe over the measuring window.
// Usage: bench_display_latency [--period-ms 2] [--seconds 20] [--warm-up 2]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "bench/gui_latency_probe.h"
#include "link/clock.h"
#include "pages/distance/distance_page.h"
#include "support/app_fixture.h"

namespace {

constexpr int kValues = 60000;  // distinct values, 1000..60999: two minutes of frames at 2 ms

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

void print_quantiles(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) { return ms.empty() ? 0.0 : ms[std::size_t(q * (ms.size() - 1))]; };
    std::printf("%-8s ms p50 %.2f p99 %.2f max %.2f samples %zu\n", name, at(0.5), at(0.99),
                ms.empty() ? 0.0 : ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(resource);
    settle_time_zone();
    QApplication qapp(argc, argv);
    double period_ms = 2.0;
    double seconds = 20.0;
    double warm_up = 2.0;
    const QStringList args = qapp.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--period-ms"))
            period_ms = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--warm-up"))
            warm_up = args[i + 1].toDouble();
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        qFatal("no pseudo-terminal");
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    {
        // The program opens the slave itself; held open here so the master never sees a hang-up.
        const int hold = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(hold, &t);
        cfmakeraw(&t);
        tcsetattr(hold, TCSANOW, &t);
    }

    AppFixture::Options options;
    options.ports = QStringList{slave};
    AppFixture app(options);
    app.ui().show();
    wait_until([] { return false; }, 200);
    if (!app.open_port(slave, QStringLiteral("115200")))
        qFatal("the port did not open");
    app.go_to_page(0);
    // The program's reader drains whatever the writer sent before (nothing yet).

    std::mutex mutex;
    std::vector<double> written(kValues, -1.0);  // value - 1000 -> when its last byte went
    std::vector<double> framed_ms;
    std::vector<double> shown_ms;
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> sent_in_window{0};
    std::vector<char> sent_while_measuring(kValues, 0);  // value - 1000 -> sent in the window
    long long taken_in_window = 0;                       // readings of frames sent in the window

    DistancePage* page = app.ctx().page<DistancePage>();
    QObject::connect(page, &DistancePage::readingTaken, [&](double time, int d1, int, int, int) {
        std::lock_guard<std::mutex> lock(mutex);
        const int k = d1 - 1000;
        if (k < 0 || k >= kValues || !sent_while_measuring[std::size_t(k)])
            return;
        ++taken_in_window;
        framed_ms.push_back((time - written[std::size_t(k)]) * 1000.0);
    });
    QObject::connect(page, &DistancePage::distancesChanged, [&](int d1, int, int, int) {
        const double now = program_seconds();
        if (!measuring)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        const int k = d1 - 1000;
        if (k >= 0 && k < kValues && written[k] > 0)
            shown_ms.push_back((now - written[k]) * 1000.0);
    });

    std::thread writer([&] {
        using namespace std::chrono;
        auto due = steady_clock::now();
        long long n = 0;
        while (!stop) {
            due += duration_cast<steady_clock::duration>(duration<double, std::milli>(period_ms));
            std::this_thread::sleep_until(due);
            const int value = 1000 + int(n++ % kValues);
            const unsigned char frame[4] = {
                0xFF, static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value),
                static_cast<unsigned char>((0xFF + (value >> 8) + (value & 0xFF)) & 0xFF)};
            {
                // Noted before the write returns, so that the reader can never see the bytes
                // before their time is known.
                std::lock_guard<std::mutex> lock(mutex);
                written[std::size_t(value - 1000)] = program_seconds();
                sent_while_measuring[std::size_t(value - 1000)] = measuring ? 1 : 0;
            }
            if (::write(master, frame, sizeof frame) != sizeof frame)
                break;
            if (measuring)
                ++sent_in_window;
        }
    });

    GuiLatencyProbe probe;
    SerialLink& link = app.ctx().serial_link;
    long long rx_first = 0;
    double cpu_first = 0.0;
    QTimer::singleShot(int(warm_up * 1000), [&] {
        rx_first = link.rx_count.load();
        cpu_first = cpu_seconds();
        probe.start();
        measuring = true;
    });
    double cpu = 0.0;
    double wall = 0.0;
    long long rx = 0;
    const double wall_first = program_seconds() + warm_up;
    QTimer::singleShot(int((warm_up + seconds) * 1000), [&] {
        cpu = cpu_seconds() - cpu_first;
        wall = program_seconds() - wall_first;
        probe.stop();
        stop = true;
        writer.join();
        measuring = false;
        // The last frames of the window are still on their way to the page.
        QTimer::singleShot(500, [&] {
            rx = link.rx_count.load() - rx_first;
            qapp.quit();
        });
    });
    qapp.exec();

    std::printf("a frame every %.1f ms for %.0f s (after %.0f s warm-up)\n", period_ms, seconds,
                warm_up);
    std::printf("frames sent %lld, readings of them taken %lld, RX counter %lld\n",
                sent_in_window.load(), taken_in_window, rx);
    {
        std::lock_guard<std::mutex> lock(mutex);
        print_quantiles("framed", framed_ms);
        print_quantiles("shown", shown_ms);
    }
    std::printf("process CPU %.1f%% of one core (the writer thread included)\n",
                100.0 * cpu / wall);
    probe.report();
    app.close_port();
    ::close(master);
    return 0;
}
