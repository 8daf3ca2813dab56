#include "cli/upgrade_memory.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

namespace upgrade_memory {

QString folder() {
    // Only an absolute $XDG_STATE_HOME counts; a relative one is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/sensor-cli/upgrade");
}

QString file_for(const QString& device) {
    return folder() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(device)) +
           QStringLiteral(".json");
}

namespace {

// The port's file as it stands; empty when there is none, it is damaged or another port's.
QJsonObject read_object(const QString& device) {
    QFile file(file_for(device));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject o = QJsonDocument::fromJson(file.read(4096)).object();
    if (o.value(QStringLiteral("port")).toString() != device)
        return {};
    return o;
}

bool write_object(const QString& device, const QJsonObject& o, QString* why) {
    if (!QDir().mkpath(folder())) {
        if (why)
            *why = QStringLiteral("cannot create %1").arg(folder());
        return false;
    }
    QSaveFile file(file_for(device));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') < 0 || !file.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

}  // namespace

std::optional<SentImage> load(const QString& device) {
    const QJsonObject o = read_object(device);
    SentImage image;
    image.sha256 = o.value(QStringLiteral("sha256")).toString();
    image.packet_size = o.value(QStringLiteral("packet_size")).toInt();
    image.address = o.value(QStringLiteral("address")).toInt(-1);
    if (o.value(QStringLiteral("port")).toString() != device || image.sha256.size() != 64 ||
        image.packet_size <= 0 || image.address < 0)
        return std::nullopt;  // damaged or another port's: nothing is known
    return image;
}

bool save(const QString& device, const SentImage& image, QString* why) {
    QJsonObject o;
    o.insert(QStringLiteral("port"), device);
    o.insert(QStringLiteral("sha256"), image.sha256);
    o.insert(QStringLiteral("packet_size"), image.packet_size);
    o.insert(QStringLiteral("address"), image.address);
    return write_object(device, o, why);
}

int load_sensor_baud(const QString& device) {
    const int baud = read_object(device).value(QStringLiteral("sensor_baud")).toInt();
    return baud > 0 ? baud : 0;
}

bool save_sensor_baud(const QString& device, int baud, QString* why) {
    QJsonObject o = read_object(device);
    if (baud <= 0 && !o.contains(QStringLiteral("sensor_baud")))
        return true;  // nothing to forget
    o.insert(QStringLiteral("port"), device);
    if (baud > 0)
        o.insert(QStringLiteral("sensor_baud"), baud);
    else
        o.remove(QStringLiteral("sensor_baud"));
    return write_object(device, o, why);
}

}  // namespace upgrade_memory
