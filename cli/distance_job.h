// `sensor-cli distance`: readings in any of the distance page's seven protocols, with the
// page's frames (distance_frames) and its per-protocol rules: which protocols send a command
// every period, which only listen, which displays a reply fills.
#pragma once

#include <QString>
#include <array>

#include "cli/port_job.h"
#include "frames/distance_frames.h"
#include "pages/distance/distance_statistics.h"

struct DistanceSettings {
    int mode = 0;         // the page's mode number (0, 1, 2, 4, 5, 6, 7)
    double period = 0.5;  // seconds between commands
    int address = 1;      // QXV address, and the Modbus monitor's address
    QString trigger;      // custom protocol: the trigger command as hex text; empty listens
    distance_frames::CustomLayout layout;
    int count = 0;            // stop after this many readings (requests while polling); 0: no limit
    double seconds = 0.0;     // stop after this long; 0: no limit
    double max_loss = 100.0;  // a higher loss (percent) fails the port
};

// Protocol names of the command line, in the order of the page's protocol box, and their modes.
struct DistanceProtocol {
    const char* name;
    int mode;
    const char* page_text;  // the entry of the protocol box
};
const std::array<DistanceProtocol, 7>& distance_protocols();

class DistanceJob : public PortJob {
  public:
    explicit DistanceJob(const DistanceSettings& settings);

    void begin(JobContext& context) override;
    void cycle() override;
    void reply(const QByteArray& reply) override;
    double cycle_seconds() const override;

  private:
    bool polls() const;
    void take(const std::array<int, 4>& values);
    bool limit_reached(double now) const;
    void end();

    DistanceSettings s_;
    QByteArray trigger_bytes_;
    int channels_ = 1;
    double started_ = 0.0;
    double last_reading_at_ = 0.0;
    bool awaiting_ = false;
    bool postponed_ = false;  // a cycle found the reply still arriving and waited for it
    long long late_ = 0;      // readings that came when no command was waiting for one
    long long requests_ = 0;
    long long readings_ = 0;
    long long missing_ = 0;
    // The run's figures, as the trend window computes them.
    distance_statistics::ReadingSums sums_;
};
