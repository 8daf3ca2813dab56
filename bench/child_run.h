// Shared by the sensor-cli benchmarks: sensor-cli run as a child process (its wall and CPU
// time and its JSON lines) against simulated sensors that run in the benchmark's process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/sim_pty.h"

// Starts simulated sensors, builds the command-line arguments that name their ports, and runs a
// program on them to its end, collecting exit status, times and JSON output. A caller uses
// start_sims, then port_args, then run_child, and must keep the returned vector alive until the
// child has exited, because the simulators live in it. The child's output goes through a file that
// is read only after the exit.
extern char** environ;

namespace bench {

// status stays -1 when the child could not be started or was ended by a signal; otherwise it is
// the exit code.
struct ChildRun {
    int status = -1;
    double wall = 0.0;
    double cpu = 0.0;  // user + system seconds of the child
    QList<QJsonObject> lines;
};

inline ChildRun run_child(const QString& program, const QStringList& args,
                          const QString& out_file) {
    ChildRun r;
    // Owns the bytes argv points into, so it must be filled before the pointers are taken and must
    // live until the spawn.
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
    // A file, unlike a pipe, needs no reader while the parent waits, so large output cannot block
    // the child. Truncating drops the lines of an earlier run.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path to the executable.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return r;
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reaps this child and returns its own resource usage, so earlier children do not add to
    // the CPU time.
    wait4(pid, &status, 0, &usage);
    r.wall = timer.nsecsElapsed() / 1e9;
    posix_spawn_file_actions_destroy(&actions);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Seconds and microseconds are added for both parts: 1 s 250000 us user and 0 s 50000 us
    // system give 1.30.
    r.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
    QFile f(out_file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty())
                r.lines << QJsonDocument::fromJson(line).object();
    return r;
}

inline std::vector<std::unique_ptr<sim::SimPty>> start_sims(int n, const sim::SimConfig& config) {
    std::vector<std::unique_ptr<sim::SimPty>> sims;
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<sim::SimPty>(config);
        if (!s->start())
            qFatal("simulated sensor did not start");
        sims.push_back(std::move(s));
    }
    return sims;
}

// n may be smaller than the number of simulators, to use just the first ones, but not larger. For
// n = 2 the result is --port, first path, --port, second path.
inline QStringList port_args(const std::vector<std::unique_ptr<sim::SimPty>>& sims, int n) {
    QStringList args;
    for (int i = 0; i < n; ++i)
        args << QStringLiteral("--port") << sims[static_cast<std::size_t>(i)]->slave_path();
    return args;
}

}  // namespace bench
