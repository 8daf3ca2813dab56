// What `sensor-cli upgrade` last sent to each port (the image's SHA-256, packet size and
// address, once the bootloader took its handshake), kept between runs so that --resume goes on
// only with the same image. One small file per port, so that ports upgraded at once by several
// commands never write the same file:
//   $XDG_STATE_HOME/sensor-cli/upgrade/<the port's identity, percent-encoded>.json
// ($XDG_STATE_HOME defaults to ~/.local/state). The identity is the device's own path, or the
// address and port a network port is connected to, so that two names of one port share one
// file. Each file is written whole or not at all (whole_file::save), and removed before a new
// handshake, so that it never names an image the bootloader no longer holds.
#pragma once

#include <QString>
#include <optional>

#include "link/whole_file.h"
#include "pages/upgrade/upgrade_record.h"

namespace upgrade_memory {

// The folder of the port files.
QString folder();
QString file_for(const QString& port);

struct Loaded {
    std::optional<SentImage> image;  // what the port took last, when its file says so
    whole_file::Outcome problem;     // not ok: the file is there but could not be read
};
Loaded load(const QString& port, const whole_file::FileCalls& calls = whole_file::system_calls());
// Removes the port's file (checked: it is gone); ok when there was none.
whole_file::Outcome forget(const QString& port,
                           const whole_file::FileCalls& calls = whole_file::system_calls());
whole_file::Outcome save(const QString& port, const SentImage& image,
                         const whole_file::FileCalls& calls = whole_file::system_calls());

// The speed the last run on the port may have left the bootloader at (0: none known), kept
// beside the image so that the next run's handshake starts there.
// Read before the file is forgotten at the next handshake.
int load_sensor_baud(const QString& port,
                     const whole_file::FileCalls& calls = whole_file::system_calls());
// Keeps `baud` (0: forgets it); what is known of the image stays.
whole_file::Outcome save_sensor_baud(const QString& port, int baud,
                                     const whole_file::FileCalls& calls = whole_file::system_calls());

}  // namespace upgrade_memory
