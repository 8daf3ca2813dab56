// Network-port figures, printed for the record (not a pass/fail test): the same work through
// sensor-cli on a local pseudo-terminal and through ser2net on loopback, in the same run,
// against the simulated sensor (which hears and answers at the line speed).
//   - an upgrade of 64 KiB in 1024-byte packets at 115200 baud over RFC 2217, against the
//     protocol's limit (data frame out, answer back, the 10 ms quiet gap per packet);
//   - the Modbus polling rate (one register, read back to back), against the local rate;
//   - the CPU time of the process while a port is open and the line idle.
// ser2net runs three times: as the README advises (bytes passed on as the line gives them),
// holding answers until 10 ms of quiet, and with its defaults. Usage: bench_cli_network [runs]
#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "cli/cli_app.h"
#include "sim/sim_pty.h"
#include "support/pure/test_image.h"
#include "support/ser2net_server.h"

namespace {

constexpr int kImageSize = 64 * 1024;
constexpr int kPacket = 1024;
constexpr int kModbusPasses = 200;
// The poller sends the next request when the answer came or this many ms passed: short enough
// that the rate shows how soon answers arrive.
constexpr int kModbusTimeoutMs = 40;
constexpr int kIdleSeconds = 5;

// The line's limit: per packet the data frame (15 bytes around the payload) out, the 16-byte
// answer back and the 10 ms quiet gap. It leaves out the handshake and the bootloader's own
// time before each answer (the simulated one: `reply_delay_ms`), which no program can save.
double limit_seconds(int baud) {
    return kImageSize / kPacket * ((kPacket + 15 + 16) * 10.0 / baud + 0.010);
}

struct Outcome {
    int status = -1;
    QByteArray out;
    double wall = 0;
    double cpu = 0;
};

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Outcome run(const QStringList& args) {
    Outcome o;
    CliEnvironment env;
    env.streams.out = [&o](const QByteArray& b) { o.out += b; };
    env.streams.err = [](const QByteArray&) {};
    QElapsedTimer t;
    t.start();
    const double cpu = cpu_seconds();
    o.status = run_cli(args, env);
    o.cpu = cpu_seconds() - cpu;
    o.wall = t.nsecsElapsed() / 1e9;
    return o;
}

// A run that failed says why on standard error (its last output line), and its figure is -1.
double failed(const Outcome& o) {
    const QList<QByteArray> lines = o.out.trimmed().split('\n');
    std::fprintf(stderr, "failed (status %d): %s\n", o.status, lines.last().constData());
    return -1;
}

double json_value(const QByteArray& out, const char* event, const char* key) {
    double v = -1;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String(event))
            v = o.value(QLatin1String(key)).toDouble(-1);
    }
    return v;
}

double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One figure per place: the local pseudo-terminal, then ser2net in its three settings.
struct Places {
    QString local;
    QString advised_rfc2217;
    QString held_rfc2217;
    QString default_rfc2217;
};

void measure(const char* what, const std::function<double(const QString&)>& figure, const Places& p,
             int runs, const char* unit, const std::function<QString(double, double)>& compare) {
    std::vector<double> local, advised, held, plain;
    for (int i = 0; i < runs; ++i) {
        local.push_back(figure(p.local));
        advised.push_back(figure(p.advised_rfc2217));
        held.push_back(figure(p.held_rfc2217));
        plain.push_back(figure(p.default_rfc2217));
    }
    const double l = median(local), a = median(advised), h = median(held), d = median(plain);
    std::printf("%s\n", what);
    std::printf("  local pseudo-terminal          %9.3f %s\n", l, unit);
    std::printf("  ser2net, as the README advises %9.3f %s  %s\n", a, unit,
                qPrintable(compare(a, l)));
    std::printf("  ser2net, answers held 10 ms    %9.3f %s  %s\n", h, unit,
                qPrintable(compare(h, l)));
    std::printf("  ser2net, its defaults          %9.3f %s  %s\n", d, unit,
                qPrintable(compare(d, l)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    sim::SimConfig config;
    config.pace_input = true;
    config.baud = 115200;
    sim::SimPty sensor(config);
    QString error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", qPrintable(error));
        return 1;
    }
    // The servers serve the same line; only one is connected at a time.
    Ser2NetServer advised(sensor.slave_path(), Ser2NetPacing::AsTheLineGives);
    Ser2NetServer held(sensor.slave_path(), Ser2NetPacing::HeldTenMs);
    Ser2NetServer plain(sensor.slave_path(), Ser2NetPacing::Defaults);
    if (!advised.start(&error) || !held.start(&error) || !plain.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const Places places{sensor.slave_path(), advised.rfc2217_name(), held.rfc2217_name(),
                        plain.rfc2217_name()};
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("bench.bin"));
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(image_of(kImageSize));
    }

    std::printf(
        "upgrade limit for 64 KiB at 115200 baud: %.3f s (without the handshake and the "
        "bootloader's %.1f ms before each of its %d answers)\n",
        limit_seconds(115200), config.reply_delay_ms, kImageSize / kPacket);
    measure(
        "Upgrade of 64 KiB, 1024-byte packets, 115200 baud",
        [&](const QString& port) {
            const Outcome o = run({"upgrade", image, "--port", port, "--baud", "115200",
                                   "--packet-size", "1024", "--json"});
            return o.status == 0 ? json_value(o.out, "result", "elapsed_s") : failed(o);
        },
        places, runs, "s",
        [](double seconds, double) {
            return QStringLiteral("%1% of the line's limit")
                .arg(100.0 * limit_seconds(115200) / seconds, 0, 'f', 1);
        });
    measure(
        "Modbus polling, one register read back to back at 115200 baud (40 ms time-out)",
        [&](const QString& port) {
            const Outcome o =
                run({"modbus", "read", "--port", port, "--baud", "115200", "--registers", "100",
                     "--timeout", QString::number(kModbusTimeoutMs), "--passes",
                     QString::number(kModbusPasses), "--json"});
            return o.status == 0 ? kModbusPasses / o.wall : failed(o);
        },
        places, runs, "reads/s",
        [](double rate, double local) {
            return QStringLiteral("%1% of the local rate").arg(100.0 * rate / local, 0, 'f', 1);
        });
    measure(
        "CPU of the process, port open and the line idle",
        [&](const QString& port) {
            const Outcome o = run({"distance", "--port", port, "--baud", "115200", "--protocol",
                                   "auto", "--seconds", QString::number(kIdleSeconds), "--json"});
            return 100.0 * o.cpu / o.wall;
        },
        places, runs, "% of one core", [](double, double) { return QString(); });
    return 0;
}
