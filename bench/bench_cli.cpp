// sensor-cli on many simulated sensors at once: the wall time of eight parallel upgrades
// against one alone, the command's CPU time per port, and eight distance runs at a 20 ms
// period with their lost readings. The simulated sensors run in this process (one thread
// each); sensor-cli runs as a child process, so its CPU time is its own.
//
// Usage: bench_cli [SENSOR-CLI] [--distance-seconds S] [--ports N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/sim_pty.h"

extern char** environ;

namespace {

struct ChildRun {
    int status = -1;
    double wall = 0.0;
    double cpu = 0.0;  // user + system seconds of the child
    QList<QJsonObject> lines;
};

ChildRun run_child(const QString& program, const QStringList& args, const QString& out_file) {
    ChildRun r;
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = out_file.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return r;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.wall = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
    QFile f(out_file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                r.lines << QJsonDocument::fromJson(line).object();
    return r;
}

std::vector<std::unique_ptr<sim::SimPty>> start_sims(int n, const sim::SimConfig& config) {
    std::vector<std::unique_ptr<sim::SimPty>> sims;
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<sim::SimPty>(config);
        if (!s->start())
            qFatal("simulated sensor did not start");
        sims.push_back(std::move(s));
    }
    return sims;
}

QStringList port_args(const std::vector<std::unique_ptr<sim::SimPty>>& sims, int n) {
    QStringList args;
    for (int i = 0; i < n; ++i)
        args << QStringLiteral("--port") << sims[static_cast<std::size_t>(i)]->slave_path();
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../sensor-cli");
    double distance_seconds = 60;
    int ports = 8;
    for (int i = 0; i < args.size(); ++i) {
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
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
        f.write(bytes);
    }
    sim::SimConfig upgrade_config;
    upgrade_config.baud = 115200;
    upgrade_config.pace_input = true;
    const QStringList upgrade_args{QStringLiteral("upgrade"), image, QStringLiteral("--baud"),
                                   QStringLiteral("115200"), QStringLiteral("--json")};
    ChildRun one;
    {
        auto sims = start_sims(1, upgrade_config);
        one = run_child(cli, upgrade_args + port_args(sims, 1), out);
    }
    ChildRun many;
    {
        auto sims = start_sims(ports, upgrade_config);
        many = run_child(cli, upgrade_args + port_args(sims, ports), out);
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
            if (o.value(QStringLiteral("event")).toString() != QLatin1String("summary"))
                continue;
            lost += o.value(QStringLiteral("missing")).toInt();
            std::printf("  %s: %d readings, %d missing\n",
                        qPrintable(o.value(QStringLiteral("port")).toString()),
                        o.value(QStringLiteral("readings")).toInt(),
                        o.value(QStringLiteral("missing")).toInt());
        }
        std::printf("  lost readings: %lld; CPU %.2f s = %.2f%% of one core per port\n", lost,
                    d.cpu, 100.0 * d.cpu / d.wall / ports);
    }
    return 0;
}
