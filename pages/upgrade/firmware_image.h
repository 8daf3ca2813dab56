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
    // packets) when the file cannot be read.
    int cut(const QString& path, int packet_size, int address);

    QList<QByteArray> packets;           // packets of the image last cut, without CRC
    QList<QByteArray> previous_packets;  // copy taken when an upgrade starts with a new image
    bool read_failed = false;            // the last cut could not read its file
};
