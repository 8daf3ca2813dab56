// sensor-cli on many simulated sensors at once: the wall time of eight parallel upgrades
// against one alone, the command's CPU time per port, and eight distance runs at a 20 ms
// period with their lost readings. The simulated sensors run in this process (one thread
// each); sensor-cli runs as a child process, so its CPU time is its own.
//
// Usage: bench_cli [SENSOR-CLI] [--distance-seconds S] [--ports N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/child_run.h"

using bench::ChildRun;
using bench::port_args;
using bench::run_child;
using bench::start_sims;

// Times a child command against simulated sensors hosted in this process and prints the figures;
// the goals and exit codes are only printed, so main returns 0 whatever they are. The options and
// a generated firmware image come first, then one upgrade alone, the same upgrade on all ports,
// and last the distance run. Each run starts its own set of sensors, passes their ports to the
// child and reads the results while that set still exists.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../sensor-cli");
    double distance_seconds = 60;
    int ports = 8;
    for (int i = 0; i < args.size(); ++i) {
        // The ++i steps over the option's value, which would otherwise come round as an argument
        // of its own and replace the sensor-cli path.
        if (args[i] == QLatin1String("--distance-seconds") && i + 1 < args.size())
            distance_seconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--ports") && i + 1 < args.size())
            ports = args[++i].toInt();
        else
            cli = args[i];
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.jsonl"));

    // ---- upgrade: 64 KiB in 1024-byte packets at 115200 baud ----
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    {
        // The inner block destroys f, which flushes and closes the file before a child process
        // reads it.
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(64 * 1024, '\0');
        // The i / 97 term keeps the pattern from repeating every 256 bytes, as i * 31 alone would.
        // Packet 0 starts with 0, while packet 1 (i = 1024) starts with 0 + 10 = 10.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
        f.write(bytes);
    }
    sim::SimConfig upgrade_config;
    upgrade_config.baud = 115200;
    upgrade_config.pace_input = true;
    const QStringList upgrade_args{QStringLiteral("upgrade"), image, QStringLiteral("--baud"),
                                   QStringLiteral("115200"), QStringLiteral("--json")};
    // Declared outside the block because its wall time is needed again for the ratio, after its
    // sensor is gone.
    ChildRun one;
    {
        auto sims = start_sims(1, upgrade_config);
        one = run_child(cli, upgrade_args + port_args(sims, 1), out);
    }
    ChildRun many;
    {
        auto sims = start_sims(ports, upgrade_config);
        many = run_child(cli, upgrade_args + port_args(sims, ports), out);
        // Counted from the sensors' own state, so it checks the transfer independently of the
        // child's exit status.
        int complete = 0;
        for (const auto& s : sims)
            complete += s->stats().image_complete ? 1 : 0;
        std::printf("upgrade 64 KiB at 115200 baud, 1024-byte packets\n");
        std::printf("  one sensor:     %.2f s wall, %.3f s CPU (exit %d)\n", one.wall, one.cpu,
                    one.status);
        std::printf(
            "  %d sensors:      %.2f s wall, %.3f s CPU, %.3f s CPU per port (exit %d, "
            "%d images complete)\n",
            ports, many.wall, many.cpu, many.cpu / ports, many.status, complete);
        // For example, 6.6 s for all ports against 6.0 s for one prints 1.100, within the goal.
        std::printf("  parallel / one: %.3f x (goal <= 1.15)\n", many.wall / one.wall);
    }

    // ---- distance: a triggered reading every 20 ms ----
    if (distance_seconds > 0) {
        sim::SimConfig config;
        auto sims = start_sims(ports, config);
        const ChildRun d =
            run_child(cli,
                      QStringList{QStringLiteral("distance"), QStringLiteral("--protocol"),
                                  QStringLiteral("triggered"), QStringLiteral("--period"),
                                  QStringLiteral("20"), QStringLiteral("--seconds"),
                                  QString::number(distance_seconds), QStringLiteral("--json")} +
                          port_args(sims, ports),
                      out);
        std::printf("distance, triggered, 20 ms period, %g s, %d ports (exit %d)\n",
                    distance_seconds, ports, d.status);
        long long lost = 0;
        for (const QJsonObject& o : d.lines) {
            // Only summary events carry the totals used here. A port without one prints no line
            // and adds nothing to the lost count.
            if (o.value(QStringLiteral("event")).toString() != QLatin1String("summary"))
                continue;
            lost += o.value(QStringLiteral("missing")).toInt();
            std::printf("  %s: %d readings, %d missing\n",
                        qPrintable(o.value(QStringLiteral("port")).toString()),
                        o.value(QStringLiteral("readings")).toInt(),
                        o.value(QStringLiteral("missing")).toInt());
        }
        // With 2.4 s of CPU over 60 s of wall time and 8 ports, this gives 100 * 2.4 / 60 / 8 =
        // 0.50%.
        std::printf("  lost readings: %lld; CPU %.2f s = %.2f%% of one core per port\n", lost,
                    d.cpu, 100.0 * d.cpu / d.wall / ports);
    }
    return 0;
}
