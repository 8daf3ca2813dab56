// `sensor-cli info` and `sensor-cli wave`: the waveform page's WaveRequester at the page's one
// request a second: first the information request, then, for `wave`, the echo waveform, whose
// figures and samples are written to a CSV file.
#pragma once

#include <QString>
#include <optional>

#include "cli/job_context.h"
#include "frames/wave_decode.h"
#include "pages/wave/wave_requester.h"
#include "pages/wave/wave_view_text.h"

struct WaveSettings {
    bool waveform = false;  // false: information only
    int address = 255;
    wave_view::ViewMode display_mode = wave_view::ViewMode::Smart;
    bool install = false;
    int sample_count = 320;
    QString output;  // the CSV file of this port
    // The page asks until an answer comes; a command gives up after this many requests each.
    int tries = 5;
};

class WaveJob : public CommandJob {
  public:
    WaveJob(const WaveSettings& settings, JobContext& context);
    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return 1.0; }
    double gap_seconds() const override { return 0.15; }
    // The requests stop; nothing is written.
    void interrupt() override;

  private:
    LinkEffects take_info(const wave_decode::InfoRecord& info);
    void take_waveform(const wave_decode::FiguresRecord& figures, const QVector<double>& samples);

    JobContext& ctx_;
    WaveSettings s_;
    WaveRequester requester_;
    WaveRequest request_;  // what the page's boxes would ask for
    std::optional<wave_decode::InfoRecord> info_;
    int requests_ = 0;
};
