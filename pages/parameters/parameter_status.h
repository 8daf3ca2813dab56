// What the parameter page's two status lines and four buttons show, from the values the
// link thread reports. Pure: texts come from the text table in the language asked for.
#pragma once

#include <QString>

namespace parameter_status {

// ---- switch output ----

// States of a threshold or polarity setting as the bridge carries them.
enum KgState { kSetting = 1, kStopped = 2, kSucceeded = 3 };

struct KgView {
    QString status;   // the status line label_12
    QString caption;  // the button's caption
};
// `polarity` picks the success text ("输出极性设置成功" instead of "门限值设置成功").
// A state without a meaning gives empty texts (nothing to change).
KgView kg_view(int state, bool polarity, int language);

// Status line when a threshold text cannot be sent (not a whole number from 0 to 65535).
QString threshold_refused_text(int language);

// ---- transmit frequency ----

// The six values of frequencyChanged.
struct FreValues {
    int succ = 0;
    int fail = 0;
    int step = 0;
    int state = 0;
    int frequency = 300;
    int run_mode = 0;
};

// What the buttons do besides the status line.
enum class FreButtons {
    Unchanged,
    SelectIdle,  // pushButton_32 "确定"; both enabled
    QueryIdle,   // pushButton_33 "查询频率"; both enabled
    BothIdle,    // both idle captions; both enabled
};

struct FreView {
    QString status;  // label_47
    FreButtons buttons = FreButtons::Unchanged;
};

// The status-line rules while an operation may still be running, tried in order:
// state 2 working, state 3 no response, then by run mode (1 automatic: percentage while the
// step is 1, else the result; 2 custom and 3 restore: success on state 1; 4 query: the
// frequency), run mode 0 the prefix alone.
FreView fre_view(const FreValues& v, int language);

// The line for an operation that has ended (no frequency frame will go out for it any more):
// the same rules without the "still working" line, since the sensor will not be asked again,
// and the buttons always idle and enabled, so that the user can start the next operation.
FreView fre_end_view(const FreValues& v, int language);

// An operation cut off before it ended (its page was left, the periodic sending was turned off
// by a switch-output setting, or the line closed): "状态显示" then "已停止", buttons idle.
FreView fre_stopped_view(int language);

// The time-out: "状态显示" then "传感器没有响应", buttons idle.
FreView fre_timeout_view(int language);

// Success count as a percentage: count / 10 * 100 in double precision, cut to a whole number
// (a count above 10 reads above 100%).
int fre_percent(int succ);

}  // namespace parameter_status
