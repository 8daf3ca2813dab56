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

std::optional<SentImage> load(const QString& device) {
    QFile file(file_for(device));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(4096)).object();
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
    if (!QDir().mkpath(folder())) {
        if (why)
            *why = QStringLiteral("cannot create %1").arg(folder());
        return false;
    }
    QJsonObject o;
    o.insert(QStringLiteral("port"), device);
    o.insert(QStringLiteral("sha256"), image.sha256);
    o.insert(QStringLiteral("packet_size"), image.packet_size);
    o.insert(QStringLiteral("address"), image.address);
    QSaveFile file(file_for(device));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n') < 0 || !file.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

}  // namespace upgrade_memory
