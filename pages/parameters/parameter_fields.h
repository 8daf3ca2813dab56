// The parameter page's operation state: the switch-output flags and the frequency operation's
// fields. A plain record of ParameterMachine, owned by the thread that runs the machine.
#pragma once

#include <QMetaType>

// A frequency operation: the one the user started, and the frame it sends. The numbers are the
// modes of the frequency frame, which the console also names.
enum class FrequencyMode {
    None = 0,            // no operation yet
    Automatic = 1,       // the sensor selects its frequency
    Divider = 2,         // the frequency of the divider chosen
    RestoreDefault = 3,  // back to the default frequency
    Query = 4,           // asks for the frequency
};
constexpr int frequency_mode_number(FrequencyMode mode) {
    return static_cast<int>(mode);
}
Q_DECLARE_METATYPE(FrequencyMode)

struct ParameterFields {
    bool threshold_flag = false;     // while the threshold is being set
    bool polarity_flag = false;      // while the polarity is being set
    bool frequency_started = false;  // from the first frequency operation on
    FrequencyMode frequency_frame_mode = FrequencyMode::Automatic;  // the frame sent
    FrequencyMode frequency_run_mode = FrequencyMode::None;  // the operation the user started
    // The sensor's state byte of the latest reply (1 done); 2 while an operation runs and 3
    // after its time-out, as the sensor reports these too.
    int frequency_state = 0;
    int frequency_step = 0;
    int frequency_successes = 0;
    int frequency_failures = 0;
    int current_frequency = 300;  // hundredths of the unit shown
    int frequency_attempts = 0;
};
