// The parameter page's operations without widgets: the switch-output settings and the
// frequency operations (automatic selection, custom divider, restore default, query) with their
// time-out. Button presses, the copies of the controls, page-2 cycles and replies come in;
// what to send and what to show go out as values. Time is counted in page-2 cycles, so the
// rules can be exercised without a clock.
//
// Single-threaded: the window's page runs it in the link thread only (the GUI thread's presses
// and copies reach it as calls into that thread), sensor-cli in its one thread.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

#include "link/notifying_flag.h"
#include "pages/parameters/parameter_fields.h"
#include "pages/parameters/parameter_status.h"

// A frequency operation as the page shows it: its latest values, and whether it still runs or
// was cut off.
struct FrequencyReport {
    parameter_status::FrequencyValues values;
    bool running = false;
    bool stopped = false;
};
Q_DECLARE_METATYPE(FrequencyReport)

class ParameterMachine {
  public:
    // Cycles without a valid reply that a frequency operation sends a frame in; the next
    // cycle ends it.
    static constexpr int kFrequencyFrames = 10;

    ParameterMachine(ParameterFields& fields, NotifyingFlag& send_flag);

    // ---- copies of the controls, kept current by the page ----
    int threshold_copy = 1000;      // threshold to send; -1: the text is no threshold
    bool polarity_positive = true;  // the first entry ("正输出") selected
    int divider_copy = 16;          // the divider spin box

    // ---- the user's presses ----

    enum class SwitchSetting { Threshold, Polarity };
    // A switch-output button was pressed; `idle` tells whether it offered to start.
    // Gives the state to show: Setting, Stopped, or Refused when nothing changed (a threshold
    // that cannot be sent).
    parameter_status::SwitchState start_switch_output(SwitchSetting which, bool idle);

    // Starts a frequency operation.
    void start_frequency(FrequencyMode run_mode);
    // Whether a frequency operation is running, and whether the latest one was cut off.
    bool frequency_running() const { return frequency_active_; }
    bool frequency_stopped() const { return frequency_stopped_; }
    // The latest values of the frequency operation with its running and stopped flags.
    FrequencyReport frequency_report() const;
    // Ends a frequency operation that can no longer end by itself: it is running, but
    // periodic sending is off (the page was entered again, or a switch-output setting ended)
    // or the line is closed. Returns whether it ended one.
    bool end_if_frozen(bool line_open);

    // ---- the engine ----

    // One page-2 cycle with sending enabled: the frame to send (empty: none) or the time-out.
    struct Cycle {
        QByteArray frame;
        bool timed_out = false;
    };
    Cycle cycle();

    // One framed reply: what to show.
    struct Reply {
        bool threshold_set = false;  // the threshold setting completed
        bool polarity_set = false;   // the polarity setting completed
        std::optional<parameter_status::FrequencyValues> frequency;  // a frequency reply was taken
        QString console;  // the diagnostic line of a valid frequency reply
    };
    Reply reply(const QByteArray& bytes);

    // Requests of the running operation that got no answer before the next went out (0 when
    // none runs): the switch-output setting's, and the frequency operation's since its last
    // reply.
    int unanswered_switch_output() const;
    int unanswered_frequency() const;

  private:
    void end_frequency();

    ParameterFields& f_;
    NotifyingFlag& send_;
    bool frequency_active_ = false;   // while a frequency operation runs
    bool frequency_stopped_ = false;  // the latest one was cut off
    int switch_frames_ = 0;           // frames sent by the running switch-output setting
};
