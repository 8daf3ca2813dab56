// `sensor-cli distance`: readings in any of the distance page's seven protocols, through the
// page's own DistanceMachine: the command per protocol, the rule for when it sends, the reading
// of its replies and the displays a reply fills.
#pragma once

#include <QString>
#include <array>

#include "cli/job_context.h"
#include "pages/distance/distance_machine.h"
#include "pages/distance/distance_statistics.h"

// What `sensor-cli distance` does on each port: the protocol dialog's values as the options
// give them, and when to stop.
// The protocol dialog's trigger box as it starts: a Modbus read of register 0100 at address 1.
constexpr const char* kDefaultTriggerCommand = "01 03 01 01 00 01 D4 36";

struct DistanceJobSettings {
    // The count when neither a count nor a time is given.
    static constexpr int kDefaultCount = 10;

    DistanceSettings protocol;
    int count = 0;            // stop after this many readings (requests while polling); 0: no limit
    double seconds = 0.0;     // stop after this long; 0: no limit
    double max_loss = 100.0;  // a higher loss (percent) fails the port
};

// The distance page's machine, executed for a command: it sends what the machine gives every
// cycle, counts a missing reply by the machine's rule, reports each reading and ends with a
// summary per channel (the trend window's figures, from the same statistics function).
class DistanceJob : public CommandJob {
  public:
    DistanceJob(const DistanceJobSettings& settings, JobContext& context);

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    stream_frames::StreamLayout stream_layout() const override { return machine_.stream_layout(); }
    // The summary of what came until then.
    void interrupt() override { end(true); }
    // The summary of what came until the port went away, failed with the reason.
    void port_lost(const QString& reason) override { end(false, reason); }

  private:
    bool polls() const { return machine_.polls(); }
    LinkEffects take(const std::array<int, 4>& values);
    bool limit_reached(double now) const;
    void end(bool interrupted = false, const QString& lost = QString());

    JobContext& ctx_;
    DistanceJobSettings s_;
    DistanceMachine machine_;
    int channels_ = 1;
    double started_ = 0.0;
    double last_reading_at_ = 0.0;
    QByteArray rejected_;     // what came for the awaited command and failed its check
    bool postponed_ = false;  // a cycle found the reply still arriving and waited for it
    long long late_ = 0;      // readings that came when no command was waiting for one
    long long requests_ = 0;
    long long readings_ = 0;
    long long missing_ = 0;
    // The run's figures, as the trend window computes them.
    distance_statistics::ReadingSums sums_;
};
