#include "cli/upgrade_memory.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cerrno>

namespace upgrade_memory {

QString folder() {
    // Only an absolute $XDG_STATE_HOME counts; a relative one is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/sensor-cli/upgrade");
}

QString file_for(const QString& port) {
    return folder() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(port)) +
           QStringLiteral(".json");
}

namespace {

// The port's file as it stands; empty when there is none, it cannot be read, it is damaged or
// it is another port's.
QJsonObject read_object(const QString& port, const whole_file::FileCalls& calls) {
    const whole_file::ReadOutcome read = whole_file::read_regular(file_for(port), 4096, calls);
    if (read.kind != whole_file::ReadOutcome::Kind::Read)
        return {};
    const QJsonObject o = QJsonDocument::fromJson(read.bytes).object();
    if (o.value(QStringLiteral("port")).toString() != port)
        return {};
    return o;
}

whole_file::Outcome write_object(const QString& port, const QJsonObject& o,
                                 const whole_file::FileCalls& calls) {
    const QString path = file_for(port);
    if (!QDir().mkpath(folder())) {
        whole_file::Outcome outcome;
        outcome.ok = false;
        outcome.step = whole_file::Step::Open;
        outcome.error = errno ? errno : EACCES;
        outcome.path = path;
        return outcome;
    }
    return whole_file::save(path, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n', calls);
}

}  // namespace

Loaded load(const QString& port, const whole_file::FileCalls& calls) {
    Loaded loaded;
    // Never blocks: a FIFO or a device in the file's place is refused, not opened for reading.
    const whole_file::ReadOutcome read = whole_file::read_regular(file_for(port), 4096, calls);
    if (read.kind == whole_file::ReadOutcome::Kind::Absent)
        return loaded;
    if (read.kind != whole_file::ReadOutcome::Kind::Read) {
        loaded.problem = read.why;
        return loaded;
    }
    const QJsonObject o = QJsonDocument::fromJson(read.bytes).object();
    SentImage image;
    image.sha256 = o.value(QStringLiteral("sha256")).toString();
    image.packet_size = o.value(QStringLiteral("packet_size")).toInt();
    image.address = o.value(QStringLiteral("address")).toInt(-1);
    if (o.value(QStringLiteral("port")).toString() != port || image.sha256.size() != 64 ||
        image.packet_size <= 0 || image.address < 0)
        return loaded;  // damaged or another port's: nothing is known
    loaded.image = image;
    return loaded;
}

whole_file::Outcome forget(const QString& port, const whole_file::FileCalls& calls) {
    return whole_file::remove(file_for(port), calls);
}

whole_file::Outcome save(const QString& port, const SentImage& image,
                         const whole_file::FileCalls& calls) {
    // A new image starts without a speed the sensor was left at.
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("sha256"), image.sha256);
    o.insert(QStringLiteral("packet_size"), image.packet_size);
    o.insert(QStringLiteral("address"), image.address);
    return write_object(port, o, calls);
}

int load_sensor_baud(const QString& port, const whole_file::FileCalls& calls) {
    const int baud = read_object(port, calls).value(QStringLiteral("sensor_baud")).toInt();
    return baud > 0 ? baud : 0;
}

whole_file::Outcome save_sensor_baud(const QString& port, int baud,
                                     const whole_file::FileCalls& calls) {
    QJsonObject o = read_object(port, calls);
    if (baud <= 0 && !o.contains(QStringLiteral("sensor_baud"))) {
        whole_file::Outcome nothing;  // nothing to forget
        nothing.ok = true;
        return nothing;
    }
    o.insert(QStringLiteral("port"), port);
    if (baud > 0)
        o.insert(QStringLiteral("sensor_baud"), baud);
    else
        o.remove(QStringLiteral("sensor_baud"));
    return write_object(port, o, calls);
}

}  // namespace upgrade_memory
