// `sensor-cli switch` and `sensor-cli frequency`: the parameter page's ParameterMachine, driven
// as the page drives it, with the page's cycles (0.1 s for a switch-output setting, 1 s once a
// frequency operation ran), its time-out (ten unanswered frequency frames) and its status texts.
#pragma once

#include "cli/job_context.h"
#include "link/notifying_flag.h"
#include "pages/parameters/parameter_fields.h"
#include "pages/parameters/parameter_machine.h"

struct SwitchSettings {
    bool threshold = true;  // false: polarity
    int millimetres = 0;
    bool positive = true;
    // The page sends until the sensor confirms or the user stops; a command gives up after
    // this many frames.
    int tries = 50;
};

class SwitchJob : public CommandJob {
  public:
    static constexpr double kCycleSeconds = 0.1;

    SwitchJob(const SwitchSettings& settings, JobContext& context);
    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return kCycleSeconds; }
    // The setting's button pressed again: the frames stop unconfirmed.
    void interrupt() override;

  private:
    JobContext& ctx() const { return context_; }
    JobContext& context_;
    SwitchSettings s_;
    ParameterFields fields_;
    NotifyingFlag send_{0};
    ParameterMachine machine_{fields_, send_};
    int frames_ = 0;
};

struct FrequencySettings {
    FrequencyMode run_mode = FrequencyMode::Query;  // the page's operation
    int divider = 16;
};

class FrequencyJob : public CommandJob {
  public:
    FrequencyJob(const FrequencySettings& settings, JobContext& context);
    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return 1.0; }
    // The operation ends as when the line closes: no further frame.
    void interrupt() override;

  private:
    JobContext& ctx() const { return context_; }
    JobContext& context_;
    FrequencySettings s_;
    ParameterFields fields_;
    NotifyingFlag send_{0};
    ParameterMachine machine_{fields_, send_};
};
