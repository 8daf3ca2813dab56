#include "pages/upgrade/firmware_image.h"

#include <QFile>

#include "frames/upgrade_frames.h"

int FirmwareImage::cut(const QString& path, int packet_size, int address) {
    packets.clear();
    read_failed = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read_failed = true;
        return 0;
    }
    const QByteArray image = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        read_failed = true;
        return 0;
    }
    packets = upgrade_frames::cut_image(image, packet_size, address);
    return packets.size();
}
