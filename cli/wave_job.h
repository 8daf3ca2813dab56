// `sensor-cli info` and `sensor-cli wave`: the waveform page's requests (wave_decode) at the
// page's one request a second: first the information request, then, for `wave`, the echo
// waveform, whose figures and samples are written to a CSV file.
#pragma once

#include <QString>
#include <optional>

#include "cli/port_job.h"
#include "frames/wave_decode.h"

struct WaveSettings {
    bool waveform = false;  // false: information only
    int address = 255;
    int display_mode = 0;  // 0 smart, 1 compressed, 2 maximised
    bool install = false;
    int sample_count = 320;
    QString output;  // the CSV file of this port
    // The page asks until an answer comes; a command gives up after this many requests each.
    int tries = 5;
};

class WaveJob : public PortJob {
  public:
    explicit WaveJob(const WaveSettings& settings);
    void cycle() override;
    void reply(const QByteArray& reply) override;
    double cycle_seconds() const override { return 1.0; }
    double gap_seconds() const override { return 0.15; }

  private:
    void take_info(const wave_decode::InfoRecord& info);
    void take_waveform(const wave_decode::WaveReply& reply);

    WaveSettings s_;
    std::optional<wave_decode::InfoRecord> info_;
    int requests_ = 0;
};
