// What the parameter page's two status lines and four buttons show, from the values the
// link thread reports. Pure: texts come from the text table in the language asked for.
#pragma once

#include <QMetaType>
#include <QString>

#include "pages/parameters/parameter_fields.h"

namespace parameter_status {

// ---- switch output ----

// States of a threshold or polarity setting as the page's signals carry them.
enum class SwitchState {
    Refused,    // the threshold text is not one that can be sent: nothing started
    Setting,    // the setting's frame goes out each cycle
    Stopped,    // the user stopped it
    Succeeded,  // the sensor confirmed it
};

struct SwitchView {
    QString status;   // the status line switchStatusLabel
    QString caption;  // the button's caption
};
// `polarity` picks the success text ("输出极性设置成功" instead of "门限值设置成功").
// A refused threshold gives the refusal as the status and no caption (the button stays).
SwitchView switch_view(SwitchState state, bool polarity, int language);

// Status line when a threshold text cannot be sent (not a whole number from 0 to 65535).
QString threshold_refused_text(int language);

// ---- transmit frequency ----

// The six values of frequencyChanged.
struct FrequencyValues {
    int successes = 0;
    int failures = 0;
    int step = 0;
    int state = 0;
    int frequency = 300;
    FrequencyMode run_mode = FrequencyMode::None;
};

// What the buttons do besides the status line.
enum class FrequencyButtons {
    Unchanged,
    SelectIdle,  // applyFrequencyButton "确定"; both enabled
    QueryIdle,   // queryFrequencyButton "查询频率"; both enabled
    BothIdle,    // both idle captions; both enabled
};

struct FrequencyView {
    QString status;  // frequencyStatusLabel
    FrequencyButtons buttons = FrequencyButtons::Unchanged;
};

// The status-line rules while an operation may still be running, tried in order:
// state 2 working, state 3 no response, then by run mode (1 automatic: percentage while the
// step is 1, else the result; 2 custom and 3 restore: success on state 1; 4 query: the
// frequency), run mode 0 the prefix alone.
FrequencyView frequency_view(const FrequencyValues& v, int language);

// The line for an operation that has ended (no frequency frame will go out for it any more):
// the same rules without the "still working" line, since the sensor will not be asked again,
// and the buttons always idle and enabled, so that the user can start the next operation.
FrequencyView frequency_end_view(const FrequencyValues& v, int language);

// An operation cut off before it ended (its page was left, the periodic sending was turned off
// by a switch-output setting, or the line closed): "状态显示" then "已停止", buttons idle.
FrequencyView frequency_stopped_view(int language);

// The time-out: "状态显示" then "传感器没有响应", buttons idle.
FrequencyView frequency_timeout_view(int language);

// Success count as a percentage: count / 10 * 100 in double precision, cut to a whole number
// (a count above 10 reads above 100%).
int frequency_percent(int successes);

}  // namespace parameter_status

Q_DECLARE_METATYPE(parameter_status::SwitchState)
