/*
 * Turns a firmware file into data frames and a digest of its contents. Each cut first clears the
 * previous result, then checks the file type, reads the file whole, hashes it and cuts it. A
 * failure at any step before the hash leaves no packets and no digest, with read_failed set.
 */
#include "pages/upgrade/firmware_image.h"

#include <sys/stat.h>
#include <QCryptographicHash>
#include <QFile>

#include "frames/upgrade_frames.h"

QString FirmwareImage::unusable_reason(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("no file name given");
    struct stat st {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("no such file");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a pipe (FIFO), not a regular file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("a socket, not a regular file");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    return {};
}

int FirmwareImage::cut(const QString& path, int packet_size, int address) {
    packets.clear();
    sha256.clear();
    read_failed = false;
    if (!unusable_reason(path).isEmpty()) {
        read_failed = true;
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read_failed = true;
        return 0;
    }
    const QByteArray image = file.readAll();
    // readAll reports no failure itself; without this check a broken read could pass for a shorter
    // or empty image.
    if (file.error() != QFileDevice::NoError) {
        read_failed = true;
        return 0;
    }
    sha256 =
        QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    packets = upgrade_frames::cut_image(image, packet_size, address);
    return packets.size();
}
