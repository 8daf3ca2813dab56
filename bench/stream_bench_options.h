// What the programs compared by bench/side_by_side.py share: their command-line options and
// the measuring window. The window opens --measure-from seconds after "ready" and lasts
// --measure-for seconds; the GUI latency probe runs only inside it, so the start-up before it
// and whatever the runner does after it (strace) do not count. "Frames" are what the program
// itself takes as one: a 4-byte frame for the reference terminal, a reply handed over by the
// link (bytes ended by a quiet gap) for the program. At exit report() prints:
//   window_frames 1000 seconds 10.000
//   gui_latency_ms p50 ... (see gui_latency_probe.h)
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/gui_latency_probe.h"

struct StreamBenchOptions {
    QString port;
    qint32 baud = 115200;
    double seconds = 20;
    double measure_from = 2;
    double measure_for = 10;
    int page = 0;
    // The distance page's protocol (the protocol box's position: 0 "自动串口", 1 "受控串口",
    // 4 "一拖四自动"...) and trigger period, set through the protocol dialog; -1: unchanged.
    int protocol = -1;
    int period_ms = -1;
    bool trend = false;         // the trend window open, at its longest window (1 h)
    double switch_every = 0.0;  // seconds between page switches measured in the window; 0: none

    static StreamBenchOptions parse(const QStringList& args) {
        StreamBenchOptions o;
        for (int i = 1; i + 1 < args.size(); ++i) {
            const QString& key = args[i];
            const QString value = args[i + 1];
            if (key == QLatin1String("--port"))
                o.port = value;
            else if (key == QLatin1String("--baud"))
                o.baud = value.toInt();
            else if (key == QLatin1String("--seconds"))
                o.seconds = value.toDouble();
            else if (key == QLatin1String("--measure-from"))
                o.measure_from = value.toDouble();
            else if (key == QLatin1String("--measure-for"))
                o.measure_for = value.toDouble();
            else if (key == QLatin1String("--page"))
                o.page = value.toInt();
            else if (key == QLatin1String("--protocol"))
                o.protocol = value.toInt();
            else if (key == QLatin1String("--period"))
                o.period_ms = value.toInt();
            else if (key == QLatin1String("--trend"))
                o.trend = value == QLatin1String("1");
            else if (key == QLatin1String("--switch-every"))
                o.switch_every = value.toDouble();
            else
                continue;
            ++i;
        }
        if (o.measure_from + o.measure_for > o.seconds)
            o.measure_for = std::max(0.0, o.seconds - o.measure_from);
        return o;
    }
};

class MeasureWindow {
  public:
    // `frames` counts the frames received so far.
    MeasureWindow(const StreamBenchOptions& opt, std::function<qint64()> frames)
        : frames_(std::move(frames)) {
        const int length_ms = int(opt.measure_for * 1000);
        QTimer::singleShot(int(opt.measure_from * 1000), [this, length_ms] {
            first_ = frames_();
            clock_.start();
            probe_.start();
            QTimer::singleShot(length_ms, [this] { close(); });
        });
    }

    void report() {
        close();
        std::printf("window_frames %lld seconds %.3f\n", static_cast<long long>(last_ - first_),
                    seconds_);
        probe_.report();
    }

  private:
    void close() {
        if (closed_ || !clock_.isValid())
            return;
        closed_ = true;
        probe_.stop();
        last_ = frames_();
        seconds_ = clock_.nsecsElapsed() / 1e9;
    }

    std::function<qint64()> frames_;
    GuiLatencyProbe probe_;
    QElapsedTimer clock_;
    qint64 first_ = 0;
    qint64 last_ = 0;
    double seconds_ = 0;
    bool closed_ = false;
};
