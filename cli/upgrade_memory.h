// What `sensor-cli upgrade` last sent to each port (the image's SHA-256, packet size and
// address, once the bootloader took its handshake), kept between runs so that --resume goes on
// only with the same image. One small file per port, so that ports upgraded at once by several
// commands never write the same file:
//   $XDG_STATE_HOME/sensor-cli/upgrade/<the device's path, percent-encoded>.json
// ($XDG_STATE_HOME defaults to ~/.local/state). Each file is written whole or not at all.
#pragma once

#include <QString>
#include <optional>

#include "pages/upgrade/upgrade_record.h"

namespace upgrade_memory {

// The folder of the port files.
QString folder();
QString file_for(const QString& device);
std::optional<SentImage> load(const QString& device);
// False (with `why`) when the file could not be written. A new image starts without a speed
// the sensor was left at.
bool save(const QString& device, const SentImage& image, QString* why = nullptr);

// The speed the last run on the port may have left the bootloader at (0: none known), kept
// beside the image so that the next run's handshake starts there.
int load_sensor_baud(const QString& device);
// Keeps `baud` (0: forgets it); what is known of the image stays.
bool save_sensor_baud(const QString& device, int baud, QString* why = nullptr);

}  // namespace upgrade_memory
