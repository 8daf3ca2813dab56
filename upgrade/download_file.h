// The packetizer: cuts a firmware image into numbered data frames.
#pragma once

#include <QByteArray>
#include <QList>

class DownloadFile {
  public:
    QList<QByteArray> packet_data;    // packets of the image last cut, without CRC
    QList<QByteArray> save_filedata;  // copy taken when an upgrade starts with a new image
};
