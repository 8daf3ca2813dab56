// `sensor-cli distance`: readings in any of the distance page's seven protocols, through the
// page's own DistanceMachine: the command per protocol, the rule for when it sends, the reading
// of its replies and the displays a reply fills.
#pragma once

#include <QString>
#include <array>

#include "cli/job_context.h"
#include "pages/distance/distance_machine.h"

// What `sensor-cli distance` does on each port: the protocol dialog's values as the options
// give them, and when to stop.
struct DistanceJobSettings {
    DistanceSettings protocol;
    int count = 0;            // stop after this many readings (requests while polling); 0: no limit
    double seconds = 0.0;     // stop after this long; 0: no limit
    double max_loss = 100.0;  // a higher loss (percent) fails the port
};

// The distance page's machine, executed for a command: it sends what the machine gives every
// cycle, counts a command that no reading answered within a period as missing, reports each
// reading and ends with a summary per channel.
class DistanceJob : public LinkClient {
  public:
    DistanceJob(const DistanceJobSettings& settings, JobContext& context);

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;

  private:
    struct Channel {
        long long n = 0;
        double mean = 0.0, m2 = 0.0;
        int min = 0, max = 0;
        void add(int v);
    };

    bool polls() const { return machine_.polls(); }
    LinkEffects take(const std::array<int, 4>& values);
    bool limit_reached(double now) const;
    void end();

    JobContext& ctx_;
    DistanceJobSettings s_;
    DistanceMachine machine_;
    int channels_ = 1;
    double started_ = 0.0;
    double last_reading_at_ = 0.0;
    bool awaiting_ = false;
    QByteArray rejected_;     // what came for the awaited command and failed its check
    bool postponed_ = false;  // a cycle found the reply still arriving and waited for it
    long long late_ = 0;      // readings that came when no command was waiting for one
    long long requests_ = 0;
    long long readings_ = 0;
    long long missing_ = 0;
    std::array<Channel, 4> stats_{};
};
