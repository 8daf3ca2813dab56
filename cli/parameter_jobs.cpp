/*
 * Two jobs run a ParameterMachine on a port: the constructor loads the settings and starts it,
 * cycle_due() sends the frame it gives, and reply_framed() lets it judge each reply. SwitchJob
 * counts its frames and gives up by itself, while FrequencyJob relies on the machine's time-out.
 * Both finish with success or failure on a reply, and with failure on a time-out or an interrupt.
 */
#include "cli/parameter_jobs.h"

#include "frames/parameter_frames.h"
#include "pages/parameters/parameter_status.h"

// The values are stored in the machine before the start call, so that it has them from its first
// cycle on.
SwitchJob::SwitchJob(const SwitchSettings& settings, JobContext& context)
    : context_(context), s_(settings) {
    machine_.threshold_copy = s_.millimetres;
    machine_.polarity_positive = s_.positive;
    machine_.start_switch_output(s_.threshold ? ParameterMachine::SwitchSetting::Threshold
                                              : ParameterMachine::SwitchSetting::Polarity,
                                 true);
}

LinkEffects SwitchJob::cycle_due() {
    // Tested before sending: with N tries, the cycle after the Nth frame gives up, which leaves
    // that frame a whole cycle to be confirmed.
    if (frames_ >= s_.tries) {
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = QStringLiteral("%1 (no confirmation after %2 frames, %3 s)")
                     .arg(parameter_status::switch_view(parameter_status::SwitchState::Stopped,
                                                        !s_.threshold, ctx().language())
                              .status)
                     .arg(s_.tries)
                     .arg(s_.tries * kCycleSeconds);
        e.fields.insert(QStringLiteral("error"), QStringLiteral("no answer"));
        e.fields.insert(QStringLiteral("status"), e.text);
        ctx().finish(false, e);
        return {};
    }
    const ParameterMachine::Cycle c = machine_.cycle();
    // A cycle without a frame uses up none of the tries.
    if (c.frame.isEmpty())
        return {};
    ++frames_;
    ctx().progress(parameter_status::switch_view(parameter_status::SwitchState::Setting,
                                                 !s_.threshold, ctx().language())
                       .status +
                   QStringLiteral(" (%1)").arg(frames_));
    return LinkEffects::sending(c.frame);
}

LinkEffects SwitchJob::reply_framed(const QByteArray& reply) {
    const ParameterMachine::Reply r = machine_.reply(reply);
    // Only the confirmation of the setting this job sends ends it. A polarity confirmation during
    // a threshold job is passed over, and sending goes on.
    if (!(s_.threshold ? r.threshold_set : r.polarity_set))
        return {};
    JobEvent e{QStringLiteral("result"), {}, {}};
    e.text = parameter_status::switch_view(parameter_status::SwitchState::Succeeded, !s_.threshold,
                                           ctx().language())
                 .status;
    e.fields.insert(QStringLiteral("status"), e.text);
    if (s_.threshold)
        e.fields.insert(QStringLiteral("threshold"), s_.millimetres);
    else
        e.fields.insert(QStringLiteral("polarity"),
                        s_.positive ? QStringLiteral("positive") : QStringLiteral("negative"));
    e.fields.insert(QStringLiteral("frames"), frames_);
    ctx().finish(true, e);
    return {};
}

// The machine's switch output is turned off first; the result then says how many frames went out
// unconfirmed.
void SwitchJob::interrupt() {
    machine_.start_switch_output(s_.threshold ? ParameterMachine::SwitchSetting::Threshold
                                              : ParameterMachine::SwitchSetting::Polarity,
                                 false);
    JobEvent e{QStringLiteral("result"), {}, {}};
    e.text = QStringLiteral("%1 (not confirmed after %2 frames)")
                 .arg(parameter_status::switch_view(parameter_status::SwitchState::Stopped,
                                                    !s_.threshold, ctx().language())
                          .status)
                 .arg(frames_);
    e.fields.insert(QStringLiteral("status"), e.text);
    e.fields.insert(QStringLiteral("frames"), frames_);
    // The order matters: `status` was stored before the mark and keeps the plain text, while
    // `error` is stored after it and begins with "interrupted: ".
    mark_interrupted(e);
    e.fields.insert(QStringLiteral("error"), e.text);
    ctx().finish(false, e);
}

// The divider is handed over whatever the mode is; run_mode decides what the machine starts.
FrequencyJob::FrequencyJob(const FrequencySettings& settings, JobContext& context)
    : context_(context), s_(settings) {
    machine_.divider_copy = s_.divider;
    machine_.start_frequency(s_.run_mode);
}

LinkEffects FrequencyJob::cycle_due() {
    const ParameterMachine::Cycle c = machine_.cycle();
    // The machine itself decides when the sensor has been silent too long, so no frames are
    // counted here.
    if (c.timed_out) {
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = parameter_status::frequency_timeout_view(ctx().language()).status;
        e.fields.insert(QStringLiteral("status"), e.text);
        e.fields.insert(QStringLiteral("error"), QStringLiteral("no answer"));
        ctx().finish(false, e);
        return {};
    }
    return LinkEffects::sending(c.frame);
}

void FrequencyJob::interrupt() {
    machine_.end_if_frozen(false);
    JobEvent e{QStringLiteral("result"), {}, {}};
    e.text = QStringLiteral("the sensor's answer did not come before the end");
    // Marked before `error` is filled, so that the field carries the prefix too.
    mark_interrupted(e);
    e.fields.insert(QStringLiteral("error"), e.text);
    ctx().finish(false, e);
}

// Replies without frequency values are ignored. The others are either progress or the end,
// depending on whether the machine still runs after taking them.
LinkEffects FrequencyJob::reply_framed(const QByteArray& reply) {
    const ParameterMachine::Reply r = machine_.reply(reply);
    if (!r.frequency)
        return {};
    const parameter_status::FrequencyValues& v = *r.frequency;
    // Asked after reply(), which may have ended the run. While it goes on, the values are shown
    // only as progress and the job stays open.
    if (machine_.frequency_running()) {
        ctx().progress(parameter_status::frequency_view(v, ctx().language()).status);
        return {};
    }
    const QString status = parameter_status::frequency_end_view(v, ctx().language()).status;
    JobEvent e{QStringLiteral("result"), {}, status};
    e.fields.insert(QStringLiteral("status"), status);
    e.fields.insert(QStringLiteral("state"), v.state);
    e.fields.insert(QStringLiteral("frequency"), parameter_frames::frequency_text(v.frequency));
    // The number goes out beside its text form, so a program need not parse the text: 400 here
    // stands for 4 MHz.
    e.fields.insert(QStringLiteral("frequency_hundredths_mhz"), v.frequency);
    // The sensor's state 1 is a success; a query always reports the frequency.
    const bool ok = v.state == 1 || s_.run_mode == FrequencyMode::Query;
    // A state other than 1 fails a divider, automatic or restore run, with the status text as the
    // error; the same state after a query is still a success.
    if (!ok)
        e.fields.insert(QStringLiteral("error"), status);
    ctx().finish(ok, e);
    return {};
}
