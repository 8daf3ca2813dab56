// The parameter page's operations without widgets: the switch-output settings and the
// frequency operations (automatic selection, custom divider, restore default, query) with their
// time-out. Button presses and the copies of the controls come in from the GUI thread; page-2
// cycles and replies from the link thread; what to send and what to show go out as values. Time
// is counted in page-2 cycles, so the rules can be exercised without a clock.
//
// Every value shared between the threads is an atomic read and written whole. The order of
// the writes matters in two places: an operation is marked running before sending is turned
// on, and marked ended before sending is turned off, so that the GUI thread never takes an
// operation that is ending on its own for one that was cut off.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

#include "link/notifying_flag.h"
#include "pages/parameters/parameter_fields.h"
#include "pages/parameters/parameter_status.h"

class ParameterMachine {
  public:
    // Cycles without a valid reply that a frequency operation sends a frame in; the next
    // cycle ends it.
    static constexpr int kFrequencyFrames = 10;

    ParameterMachine(ParameterFields& fields, NotifyingFlag& send_flag);

    // ---- copies of the controls, kept current by the GUI thread ----
    std::atomic<int> threshold_copy{1000};  // threshold to send; -1: the text is no threshold
    std::atomic<int> polarity_positive{1};  // 1: first entry ("正输出") selected
    std::atomic<int> divider_copy{16};      // the divider spin box

    // ---- GUI thread ----

    enum class SwitchSetting { Threshold, Polarity };
    // A switch-output button was pressed; `idle` tells whether its caption read "设置".
    // Gives the state to show: kSetting, kStopped, or 0 when nothing changed (a threshold that
    // cannot be sent is refused).
    int start_switch_output(SwitchSetting which, bool idle);

    // Starts a frequency operation: 1 automatic, 2 custom, 3 restore default, 4 query.
    void start_frequency(int run_mode);
    // Whether a frequency operation is running, and whether the latest one was cut off.
    bool frequency_running() const { return frequency_active_.load() == 1; }
    bool frequency_stopped() const { return frequency_stopped_.load() == 1; }
    // Ends a frequency operation that can no longer end by itself: it is running, but
    // periodic sending is off (the page was entered again, or a switch-output setting ended)
    // or the line is closed. Returns whether it ended one.
    bool end_if_frozen(bool line_open);

    // ---- link thread ----

    // One page-2 cycle with sending enabled: the frame to send (empty: none) or the time-out.
    struct Cycle {
        QByteArray frame;
        bool timed_out = false;
    };
    Cycle cycle();

    // One framed reply: what to show.
    struct Reply {
        int threshold_state = 0;  // kSucceeded when the threshold setting completed
        int polarity_state = 0;   // kSucceeded when the polarity setting completed
        std::optional<parameter_status::FrequencyValues> frequency;  // a frequency reply was taken
        QString console;  // the diagnostic line of a valid frequency reply
    };
    Reply reply(const QByteArray& bytes);

  private:
    void end_frequency();

    ParameterFields& f_;
    NotifyingFlag& send_;
    std::atomic<int> frequency_active_{0};   // 1 while a frequency operation runs
    std::atomic<int> frequency_stopped_{0};  // 1 when the latest one was cut off
};
