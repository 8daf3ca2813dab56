// The sensor search, measured on simulated sensors over pseudo-terminals (printed for the
// record, not a pass/fail test).
//
// 1. What a silent Modbus address costs at 9600 baud: a Modbus-only address scan of 1-247 and
//    of 1-1 on a line with three sensors (addresses 3, 17 and 200), per reply time-out; the
//    difference over 246 addresses is the cost of one address, against the line's own time
//    and the time-out. Each run also says whether all three sensors were found, the test of
//    a time-out that is safe on this machine at this load. The search runs in this process
//    through the command's own PortRun and ScanJob, so only the Modbus scan runs.
// 2. One sensor of unknown speed found among the top bar's speeds (no address scan) by
//    `sensor-cli scan`: one port against eight at once, wall time and CPU.
//
// Usage: bench_scan [--timeouts 50,30,20,15,10] [--ports N] [--runs N] [--baud B]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/child_run.h"
#include "cli/port_run.h"
#include "cli/scan_job.h"

namespace {

struct ScanFigures {
    double seconds = 0.0;
    QList<int> modbus_addresses;  // found by the address scan
};

ScanFigures modbus_scan(const QString& port, int last_address, double timeout) {
    SearchOptions o;
    o.port = port;
    o.speeds = {9600};
    o.first_address = 1;
    o.last_address = last_address;
    o.scan_modbus = true;
    o.scan_qxv = false;
    o.reply_timeout = timeout;
    o.listen_seconds = 0.25;
    PortRunOptions run_options;
    run_options.settings.name = port;
    run_options.settings.baud = 9600;
    PortRun run(run_options,
                [o](JobContext& context) { return std::make_unique<ScanJob>(o, context); });
    ScanFigures figures;
    QEventLoop loop;
    QObject::connect(&run, &PortRun::event, [&figures](const QString&, const JobEvent& e) {
        const int address = e.fields.value(QStringLiteral("modbus_address")).toInt(-1);
        if (e.kind == QLatin1String("found") && address > 0)
            figures.modbus_addresses << address;
    });
    QObject::connect(&run, &PortRun::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    run.start();
    if (!run.done())
        loop.exec();
    figures.seconds = timer.nsecsElapsed() / 1e9;
    return figures;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../sensor-cli");
    QList<int> timeouts{50, 30, 20, 15, 10};
    int ports = 8;
    int runs = 3;
    int unknown_baud = 57600;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--timeouts")) {
            timeouts.clear();
            for (const QString& t : args[++i].split(QLatin1Char(',')))
                timeouts << t.toInt();
        } else if (args[i] == QLatin1String("--ports")) {
            ports = args[++i].toInt();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = args[++i].toInt();
        } else if (args[i] == QLatin1String("--baud")) {
            unknown_baud = args[++i].toInt();
        }
    }

    // ---- 1. a silent Modbus address at 9600 ----
    {
        sim::SimConfig config;
        config.pace_input = true;
        config.modbus_address = 3;
        config.qxv_address = 3;
        config.bus_sensors = {{17, 17}, {200, 200}};
        auto sims = bench::start_sims(1, config);
        const QString port = sims.front()->slave_path();
        // A read of one register: 8 bytes out, 7 back, 10 bits a byte.
        const double request_ms = 8 * 10 * 1000.0 / 9600;
        const double answer_ms = 7 * 10 * 1000.0 / 9600;
        std::printf("Modbus address scan at 9600 baud, three sensors at 3, 17 and 200 (%d runs)\n",
                    runs);
        std::printf("  request %.1f ms + answer %.1f ms on the line, quiet gap 10 ms\n", request_ms,
                    answer_ms);
        std::printf("  %-10s %-10s %-10s %-14s %-12s %s\n", "time-out", "1-1 s", "1-247 s",
                    "per address", "1-247 at", "found");
        for (int timeout : timeouts) {
            std::vector<double> one;
            std::vector<double> all;
            int complete = 0;
            QList<int> last_found;
            for (int r = 0; r < runs; ++r) {
                one.push_back(modbus_scan(port, 1, timeout / 1000.0).seconds);
                const ScanFigures f = modbus_scan(port, 247, timeout / 1000.0);
                all.push_back(f.seconds);
                last_found = f.modbus_addresses;
                std::sort(last_found.begin(), last_found.end());
                if (last_found == QList<int>{3, 17, 200}) {
                    ++complete;
                } else {
                    QStringList got;
                    for (int a : last_found)
                        got << QString::number(a);
                    std::printf("  (time-out %d ms, run %d found only: %s)\n", timeout, r + 1,
                                qPrintable(got.join(QLatin1Char(','))));
                }
            }
            const double per_address = (median(all) - median(one)) / 246.0;
            std::printf("  %-10s %-10.2f %-10.2f %-14s %-12s %d of %d runs found 3, 17, 200\n",
                        qPrintable(QStringLiteral("%1 ms").arg(timeout)), median(one), median(all),
                        qPrintable(QStringLiteral("%1 ms").arg(per_address * 1000.0, 0, 'f', 1)),
                        qPrintable(QStringLiteral("%1 s").arg(per_address * 247, 0, 'f', 2)),
                        complete, runs);
        }
        std::printf("  goal: at most 30 ms per silent address, 7.5 s for 1-247\n");
    }

    // ---- 2. one sensor of unknown speed, one port against eight ----
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.jsonl"));
        sim::SimConfig config;
        config.pace_input = true;
        config.baud = unknown_baud;
        const QStringList scan{QStringLiteral("scan"), QStringLiteral("--no-scan"),
                               QStringLiteral("--json")};
        std::vector<double> one_wall;
        std::vector<double> many_wall;
        std::vector<double> one_cpu;
        std::vector<double> many_cpu;
        int many_found = 0;
        for (int r = 0; r < runs; ++r) {
            {
                auto sims = bench::start_sims(1, config);
                const bench::ChildRun c =
                    bench::run_child(cli, scan + bench::port_args(sims, 1), out);
                one_wall.push_back(c.wall);
                one_cpu.push_back(c.cpu);
            }
            {
                auto sims = bench::start_sims(ports, config);
                const bench::ChildRun c =
                    bench::run_child(cli, scan + bench::port_args(sims, ports), out);
                many_wall.push_back(c.wall);
                many_cpu.push_back(c.cpu);
                for (const QJsonObject& o : c.lines)
                    if (o.value(QStringLiteral("event")).toString() == QLatin1String("found"))
                        ++many_found;
            }
        }
        std::printf(
            "\nOne sensor at %d baud among the top bar's speeds, no address scan (%d runs, "
            "medians)\n",
            unknown_baud, runs);
        std::printf("  one port:    %.2f s wall, %.3f s CPU\n", median(one_wall), median(one_cpu));
        std::printf("  %d ports:     %.2f s wall, %.3f s CPU (%d finds in %d runs)\n", ports,
                    median(many_wall), median(many_cpu), many_found, runs);
        std::printf("  %d ports / one: %.3f x (goal <= 1.15)\n", ports,
                    median(many_wall) / median(one_wall));
    }
    return 0;
}
