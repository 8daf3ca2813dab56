// The parameter page's operation state: the switch-output flags and the frequency operation's
// fields. A plain record of ParameterMachine, owned by the thread that runs the machine.
#pragma once

struct ParameterFields {
    int threshold_flag = 0;        // 1 while the threshold is being set
    int polarity_flag = 0;         // 1 while the polarity is being set
    int frequency_started = 0;     // 1 from the first frequency operation on
    int frequency_frame_mode = 1;  // frame sent: 1 auto, 2 custom, 3 default, 4 query
    int frequency_run_mode = 0;    // operation the user started (0 none yet)
    int frequency_state = 0;       // state of the latest reply; 2 running, 3 time-out
    int frequency_step = 0;
    int frequency_successes = 0;
    int frequency_failures = 0;
    int current_frequency = 300;  // hundredths of the unit shown
    int frequency_attempts = 0;
};
