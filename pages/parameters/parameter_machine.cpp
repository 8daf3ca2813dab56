#include "pages/parameters/parameter_machine.h"

#include "frames/parameter_frames.h"

using parameter_status::FreValues;

ParameterMachine::ParameterMachine(ParameterFields& fields, NotifyingFlag& send_flag)
    : f_(fields), send_(send_flag) {}

int ParameterMachine::kg_start(Kg which, bool idle) {
    std::atomic<int>& flag = which == Kg::Threshold ? f_.threshold_flag : f_.kg_polarity_flag;
    if (idle) {
        if (which == Kg::Threshold && threshold_copy.load() < 0)
            return 0;
        flag = 1;
        send_ = 1;
        return parameter_status::kSetting;
    }
    send_ = 0;
    flag = 0;
    return parameter_status::kStopped;
}

void ParameterMachine::fre_start(int run_mode) {
    fre_stopped_flag = 0;
    f_.fre_timeout_cnt = 0;
    f_.fre_sta = 2;
    f_.frequency_flag = 1;
    f_.fre_mode = run_mode;
    f_.fre_run_mode = run_mode;
    fre_active_flag = 1;
    send_ = 1;
}

bool ParameterMachine::end_if_frozen(bool line_open) {
    if (!fre_running() || (send_.load() == 1 && line_open))
        return false;
    int running = 1;
    if (!fre_active_flag.compare_exchange_strong(running, 0))
        return false;  // it ended on its own meanwhile
    fre_stopped_flag = 1;
    return true;
}

void ParameterMachine::end_frequency() {
    fre_active_flag = 0;
    send_ = 0;
}

ParameterMachine::Cycle ParameterMachine::cycle() {
    if (f_.threshold_flag.load() == 1) {
        const int threshold = threshold_copy.load();
        // An edit that is no threshold sends nothing until the text is one again.
        return {threshold < 0 ? QByteArray() : parameter_frames::kg_threshold_cmd(threshold)};
    }
    if (f_.kg_polarity_flag.load() == 1)
        return {parameter_frames::kg_polarity_cmd(polarity_positive.load() == 1)};
    if (f_.frequency_flag.load() == 1 && fre_running()) {
        if (++f_.fre_timeout_cnt > kFreFrames) {
            f_.fre_sta = 3;
            end_frequency();
            return {QByteArray(), true};
        }
        return {parameter_frames::fre_mode_cmd(f_.fre_mode.load(), divider_copy.load())};
    }
    return {};
}

ParameterMachine::Reply ParameterMachine::reply(const QByteArray& bytes) {
    Reply out;
    if (const auto s = parameter_frames::kg_threshold_rx(bytes)) {
        // Only the setting that is running completes; a stray answer changes nothing.
        if (s->result == 0 && s->code == 0x85 && f_.threshold_flag.load() == 1) {
            f_.threshold_flag = 0;
            send_ = 0;
            out.threshold_state = parameter_status::kSucceeded;
        } else if (s->result == 0 && s->code == 0x86 && f_.kg_polarity_flag.load() == 1) {
            f_.kg_polarity_flag = 0;
            send_ = 0;
            out.polarity_state = parameter_status::kSucceeded;
        }
    }
    const auto r = parameter_frames::fre_cmd_rx(bytes);
    if (!r)
        return out;
    out.console = QStringLiteral("成功：%1 失败：%2 步骤：%3 状态：%4 当前频率：%5")
                      .arg(r->succ)
                      .arg(r->fail)
                      .arg(r->step)
                      .arg(r->state)
                      .arg(r->frequency);
    // An answer while no operation runs (a late one after a time-out) is not taken: it would
    // turn off the sending of a switch-output setting and show a result nobody asked for.
    if (!fre_running())
        return out;
    f_.fre_timeout_cnt = 0;
    f_.fre_succ_cnt = r->succ;
    f_.fre_fail_cnt = r->fail;
    f_.current_fre = r->frequency;
    f_.fre_sta = r->state;
    f_.fre_step = r->step;
    const int mode = f_.fre_mode.load();
    if (mode == 1 && r->step == 1)
        f_.fre_mode = 4;  // the sensor is selecting: poll it with queries from now on
    else if (mode == 2 || mode == 3 || (mode == 4 && r->step == 0))
        end_frequency();
    out.fre = FreValues{r->succ, r->fail, r->step, r->state, r->frequency, f_.fre_run_mode.load()};
    return out;
}
