// sensor-cli run in-process against simulated sensors on pseudo-terminals, for the command's
// tests: its output captured, read back as JSON lines, and the images it sends.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

#include "cli/cli_app.h"
#include "sim/sim_pty.h"

namespace cli_test {

// What one run of the command printed, and its exit status.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;

    // The JSON objects of standard output, one per line. A line that is not JSON is kept as
    // an object whose event is "NOT JSON", so that a check on the events fails on it.
    QList<QJsonObject> objects() const {
        QList<QJsonObject> list;
        for (const QByteArray& line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError e{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
            if (e.error != QJsonParseError::NoError || !doc.isObject()) {
                qWarning("not a JSON line: %s", line.constData());
                list << QJsonObject{{QStringLiteral("event"), QStringLiteral("NOT JSON")}};
                continue;
            }
            list << doc.object();
        }
        return list;
    }
    // The last object of `port` with event `kind`.
    QJsonObject last(const QString& port, const QString& kind) const {
        QJsonObject found;
        for (const QJsonObject& o : objects())
            if (o.value(QStringLiteral("port")).toString() == port &&
                o.value(QStringLiteral("event")).toString() == kind)
                found = o;
        return found;
    }
};

// The "found" lines of `port`, in order.
inline QList<QJsonObject> finds(const Outcome& o, const QString& port) {
    QList<QJsonObject> list;
    for (const QJsonObject& obj : o.objects())
        if (obj.value(QStringLiteral("port")).toString() == port &&
            obj.value(QStringLiteral("event")).toString() == QLatin1String("found"))
            list << obj;
    return list;
}

// Runs the command with `args`, its standard output and error captured; its files are saved
// through `file_calls` when given (a test's calls that fail).
inline Outcome run(const QStringList& args, const whole_file::FileCalls* file_calls = nullptr) {
    Outcome o;
    CliEnvironment env;
    env.streams.out = [&o](const QByteArray& b) { o.out += b; };
    env.streams.err = [&o](const QByteArray& b) { o.err += b; };
    env.file_calls = file_calls;
    o.status = run_cli(args, env);
    return o;
}

// A simulated sensor on a new pseudo-terminal; silent: it reads but never answers.
inline std::unique_ptr<sim::SimPty> start_sim(const sim::SimConfig& config = sim::SimConfig(),
                                              bool silent = false) {
    auto s = std::make_unique<sim::SimPty>(config);
    QString error;
    if (!s->start(&error))
        qFatal("simulated sensor did not start: %s", qPrintable(error));
    s->set_silent(silent);
    return s;
}

// An image of `size` bytes; another `salt` gives another image of the same size.
inline QByteArray image_bytes(int size, int salt) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((i * 7 + i / 251 + salt) & 0xFF));
    return bytes;
}

// Writes `bytes` to `path` (ends the test run if it cannot) and returns the path.
inline QString write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString sha_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace cli_test
