// The upgrade page's packetizer: reads a firmware image file whole and cuts it into numbered
// data frames.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class FirmwareImage {
  public:
    // Reads the whole file and cuts it into packets of `packet_size` bytes for `address`.
    // Returns the packet count: 0 for an empty file, and 0 with `read_failed` set (and no
    // packets) when the file cannot be read or is not a regular file.
    int cut(const QString& path, int packet_size, int address);

    // Why `path` cannot serve as an image, in English; empty when it is a regular file that
    // can be opened. A FIFO, a device or a folder is refused without opening it: reading one
    // would wait for a writer, never end, or read nothing.
    static QString unusable_reason(const QString& path);

    QList<QByteArray> packets;  // packets of the image last cut, without CRC
    QString sha256;             // lower-case hex of the SHA-256 of the image last cut
    bool read_failed = false;   // the last cut could not read its file
};
