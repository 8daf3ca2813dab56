// The whole program under a live stream, for bench/side_by_side.py: the real context with the
// Qt Serial Port backend and the console on standard output, its window shown, the port opened
// through the open button (the port given is added to the system's list, as the demo does),
// then the chosen page made current as a user would. Nothing else is done: with a fresh
// config.ini page 0 keeps its default protocol "自动串口" (frames FF hi lo sum sent by the
// sensor on its own, sending off) and page 3 its defaults (timed sending off).
// Prints "ready" once the port is open, then at exit the replies the link handed over in the
// measuring window (its RX counter: received bytes ended by a quiet gap of the page) and the
// GUI latency over that window.
// With --protocol and --period the distance page's protocol dialog is set as a user would;
// --trend 1 opens the page's trend window at its longest window; --switch-every S switches to
// the terminal page and back every S seconds in the measuring window and prints how long each
// switch took until the page was painted ("page_switch_ms p50 ... max ... samples N").
// Usage: bench_app_stream --port PATH [--baud N] [--page 0|3] [--seconds S]
//                         [--measure-from A] [--measure-for B] [--protocol P] [--period MS]
//                         [--trend 1] [--switch-every S]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/shell.h"
#include "bench/gui_latency_probe.h"
#include "bench/stream_bench_options.h"
#include "pages/distance/distance_page.h"
#include "pages/distance/distance_protocol_dialog.h"
#include "pages/distance/distance_trend_dialog.h"
#include "support/app_fixture.h"

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(resource);
    settle_time_zone();  // as run_app does
    QApplication qapp(argc, argv);
    const StreamBenchOptions opt = StreamBenchOptions::parse(qapp.arguments());
    if (opt.port.isEmpty()) {
        std::fprintf(stderr, "usage: %s --port PATH [--baud N] [--page P] [--seconds S]\n",
                     argv[0]);
        return 2;
    }
    // As run_app does.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
    QApplication::setFont(font);

    AppFixture::Options options;
    options.port_refresh_ms = AppEnvironment().with_defaults().port_refresh_ms;
    options.tweak = [&opt](AppEnvironment& env) {
        env.list_ports = [port = opt.port, system = cached_system_serial_ports()] {
            return port_list::named({port}) + system();
        };
        env.console = stdout_console();
    };
    AppFixture app(options);  // in a temporary working directory: a fresh config.ini
    app.ui().show();
    wait_until([] { return false; }, 200);  // the first paint

    if (!app.open_port(opt.port, QString::number(opt.baud))) {
        std::fprintf(stderr, "the port %s could not be opened at %d baud\n", qPrintable(opt.port),
                     int(opt.baud));
        return 1;
    }
    app.go_to_page(opt.page);
    if (opt.protocol >= 0) {
        DistanceProtocolDialog& protocol = app.ctx().page<DistancePage>()->protocol_dialog();
        protocol.show();
        auto* box = protocol.findChild<QComboBox*>(QStringLiteral("protocolBox"));
        box->setCurrentIndex(opt.protocol);
        emit box->activated(opt.protocol);
        if (opt.period_ms > 0)
            protocol.findChild<QLineEdit*>(QStringLiteral("triggerPeriodEdit"))
                ->setText(QString::number(opt.period_ms));
        protocol.findChild<QPushButton*>(QStringLiteral("protocolOkButton"))->click();
    }
    if (opt.trend) {
        app.find<QPushButton>(QStringLiteral("trendButton"))->click();
        auto* trend = app.find<DistanceTrendDialog>(QStringLiteral("DistanceTrendDialog"));
        auto* length = trend->findChild<QComboBox*>(QStringLiteral("windowLengthBox"));
        length->setCurrentIndex(length->count() - 1);
        emit length->activated(length->count() - 1);
    }
    std::printf("page %d send_enabled %d protocol_mode %d\n", app.ui().pageTabs->currentIndex(),
                int(app.ctx().send_enabled.load()),
                mode_number(app.ctx().page<DistancePage>()->protocol_dialog().applied_mode()));

    SerialLink& link = app.ctx().serial_link;
    MeasureWindow window(opt, [&link] { return qint64(link.rx_count.load()); });
    // A page switch: to the terminal page and back, each until the page shown was painted.
    std::vector<double> switch_ms;
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                seen = true;
            return false;
        }
    };
    auto switch_to = [&app](int page) {
        QWidget* target = app.ui().pageTabs->widget(page);
        PaintSeen paint;
        target->installEventFilter(&paint);
        QElapsedTimer t;
        t.start();
        app.ui().pageTabs->setCurrentIndex(page);
        while (!paint.seen && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        target->removeEventFilter(&paint);
        return t.nsecsElapsed() / 1e6;
    };
    QTimer switcher;
    if (opt.switch_every > 0) {
        QObject::connect(&switcher, &QTimer::timeout, [&] {
            switcher.stop();
            const int back = app.ui().pageTabs->currentIndex();
            switch_ms.push_back(switch_to(back == 3 ? 0 : 3));
            switch_ms.push_back(switch_to(back));
            switcher.start();
        });
        QTimer::singleShot(int(opt.measure_from * 1000),
                           [&] { switcher.start(int(opt.switch_every * 1000)); });
        QTimer::singleShot(int((opt.measure_from + opt.measure_for) * 1000),
                           [&switcher] { switcher.stop(); });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(int(opt.seconds * 1000), &qapp, &QApplication::quit);
    qapp.exec();
    window.report();
    if (!switch_ms.empty()) {
        std::sort(switch_ms.begin(), switch_ms.end());
        std::printf("page_switch_ms p50 %.1f max %.1f samples %zu\n",
                    switch_ms[switch_ms.size() / 2], switch_ms.back(), switch_ms.size());
    }
    app.close_port();
    return 0;
}
