/*
 * Decides, cycle by cycle, which frame goes out and when an operation is over.
 * start_switch_output() and start_frequency() mark an operation as running and turn on the send
 * flag; cycle() then repeats its frame until reply() takes the answer that ends it, a stop press
 * comes, or a frequency operation runs out of attempts. The operations share one send flag, so the
 * end of one also stops the sending of another, and end_if_frozen() closes a frequency operation
 * left in that state.
 */
#include "pages/parameters/parameter_machine.h"

#include "frames/parameter_frames.h"

#include <algorithm>

using parameter_status::FrequencyValues;

ParameterMachine::ParameterMachine(ParameterFields& fields, NotifyingFlag& send_flag)
    : f_(fields), send_(send_flag) {}

using parameter_status::SwitchState;

SwitchState ParameterMachine::start_switch_output(SwitchSetting which, bool idle) {
    bool& flag = which == SwitchSetting::Threshold ? f_.threshold_flag : f_.polarity_flag;
    switch_frames_ = 0;
    if (idle) {
        // Checked before the flags are touched, so a refused press starts nothing and leaves
        // periodic sending as it was.
        if (which == SwitchSetting::Threshold && threshold_copy < 0)
            return SwitchState::Refused;
        flag = true;
        send_ = 1;
        return SwitchState::Setting;
    }
    send_ = 0;
    flag = false;
    return SwitchState::Stopped;
}

void ParameterMachine::start_frequency(FrequencyMode run_mode) {
    frequency_stopped_ = false;
    f_.frequency_attempts = 0;
    f_.frequency_state = 2;
    f_.frequency_started = true;
    // Both modes start equal, but reply() may change the frame mode to Query while the run mode
    // keeps what the user asked for.
    f_.frequency_frame_mode = run_mode;
    f_.frequency_run_mode = run_mode;
    frequency_active_ = true;
    send_ = 1;
}

bool ParameterMachine::end_if_frozen(bool line_open) {
    // With sending on and the line open, a reply or the time-out in cycle() can still end the
    // operation.
    if (!frequency_running() || (send_.load() == 1 && line_open))
        return false;
    frequency_active_ = false;
    frequency_stopped_ = true;
    return true;
}

FrequencyReport ParameterMachine::frequency_report() const {
    FrequencyReport r;
    r.values =
        FrequencyValues{f_.frequency_successes, f_.frequency_failures, f_.frequency_step,
                        f_.frequency_state,     f_.current_frequency,  f_.frequency_run_mode};
    r.running = frequency_active_;
    r.stopped = frequency_stopped_;
    return r;
}

void ParameterMachine::end_frequency() {
    frequency_active_ = false;
    send_ = 0;
}

ParameterMachine::Cycle ParameterMachine::cycle() {
    // The order is a priority: polarity waits for the threshold, and frequency for both. A waiting
    // frequency operation uses up no attempts.
    if (f_.threshold_flag) {
        const int threshold = threshold_copy;
        // An edit that is no threshold sends nothing until the text is one again.
        if (threshold < 0)
            return {};
        ++switch_frames_;
        return {parameter_frames::switch_output_threshold(threshold)};
    }
    if (f_.polarity_flag) {
        ++switch_frames_;
        return {parameter_frames::switch_output_polarity(polarity_positive)};
    }
    if (f_.frequency_started && frequency_running()) {
        // Counted before the test: cycles 1 to 10 send, and the 11th finds 11 > 10, sets state 3
        // and sends nothing.
        if (++f_.frequency_attempts > kFrequencyFrames) {
            f_.frequency_state = 3;
            end_frequency();
            return {QByteArray(), true};
        }
        return {parameter_frames::frequency_mode_frame(
            frequency_mode_number(f_.frequency_frame_mode), divider_copy)};
    }
    return {};
}

ParameterMachine::Reply ParameterMachine::reply(const QByteArray& bytes) {
    Reply out;
    if (const auto s = parameter_frames::switch_output_reply(bytes)) {
        // Only the setting that is running completes; a stray answer changes nothing.
        if (s->result == 0 && s->code == 0x85 && f_.threshold_flag) {
            f_.threshold_flag = false;
            send_ = 0;
            switch_frames_ = 0;
            out.threshold_set = true;
        } else if (s->result == 0 && s->code == 0x86 && f_.polarity_flag) {
            f_.polarity_flag = false;
            send_ = 0;
            switch_frames_ = 0;
            out.polarity_set = true;
        }
    }
    const auto r = parameter_frames::frequency_reply(bytes);
    if (!r)
        return out;
    out.console = QStringLiteral("成功：%1 失败：%2 步骤：%3 状态：%4 当前频率：%5")
                      .arg(r->successes)
                      .arg(r->failures)
                      .arg(r->step)
                      .arg(r->state)
                      .arg(r->frequency);
    // An answer while no operation runs (a late one after a time-out) is not taken: it would
    // turn off the sending of a switch-output setting and show a result nobody asked for.
    if (!frequency_running())
        return out;
    f_.frequency_attempts = 0;
    f_.frequency_successes = r->successes;
    f_.frequency_failures = r->failures;
    f_.current_frequency = r->frequency;
    f_.frequency_state = r->state;
    f_.frequency_step = r->step;
    // An automatic selection sends Automatic until step 1, then Query until a reply has step 0;
    // Divider and RestoreDefault end at their first reply.
    const FrequencyMode mode = f_.frequency_frame_mode;
    if (mode == FrequencyMode::Automatic && r->step == 1)
        // The sensor is selecting: poll it with queries from now on.
        f_.frequency_frame_mode = FrequencyMode::Query;
    else if (mode == FrequencyMode::Divider || mode == FrequencyMode::RestoreDefault ||
             (mode == FrequencyMode::Query && r->step == 0))
        end_frequency();
    out.frequency = FrequencyValues{r->successes, r->failures,  r->step,
                                    r->state,     r->frequency, f_.frequency_run_mode};
    return out;
}

int ParameterMachine::unanswered_switch_output() const {
    if (!f_.threshold_flag && !f_.polarity_flag)
        return 0;
    // The newest frame may still get its answer, so it is not counted: three frames sent give 2,
    // none gives 0.
    return std::max(0, switch_frames_ - 1);
}

int ParameterMachine::unanswered_frequency() const {
    if (!f_.frequency_started || !frequency_running())
        return 0;
    // A taken reply sets the attempts to 0, and max() keeps that from giving -1.
    return std::max(0, f_.frequency_attempts - 1);
}
