// The whole program under a live stream, for bench/side_by_side.py: the real context with the
// Qt Serial Port backend and the console on standard output, its window shown, the port opened
// through the open button (the port given is added to the system's list, as the demo does),
// then the chosen page made current as a user would. Nothing else is done: with a fresh
// config.ini page 0 keeps its default protocol "自动串口" (frames FF hi lo sum sent by the
// sensor on its own, sending off) and page 3 its defaults (timed sending off).
// Prints "ready" once the port is open, then at exit the replies the link handed over in the
// measuring window (its RX counter: received bytes ended by a quiet gap of the page) and the
// GUI latency over that window.
// Usage: bench_app_stream --port PATH [--baud N] [--page 0|3] [--seconds S]
//                         [--measure-from A] [--measure-for B]
#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdio>

#include "app/shell.h"
#include "bench/gui_latency_probe.h"
#include "bench/stream_bench_options.h"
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
            return QStringList{port} + system();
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
    std::printf("page %d send_enabled %d protocol_mode %d\n", app.ui().pageTabs->currentIndex(),
                int(app.ctx().send_enabled.load()),
                app.ctx().page<DistancePage>()->protocol_dialog().applied_mode());

    SerialLink& link = app.ctx().serial_link;
    MeasureWindow window(opt, [&link] { return qint64(link.rx_count.load()); });
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(int(opt.seconds * 1000), &qapp, &QApplication::quit);
    qapp.exec();
    window.report();
    app.close_port();
    return 0;
}
