// The parameter page's shared state: the switch-output flags and the frequency operation's
// fields. Written by the GUI thread (buttons) and the link thread (cycles and replies), each
// value read and written whole.
#pragma once

#include <atomic>

struct ParameterFields {
    std::atomic<int> threshold_flag{0};        // 1 while the threshold is being set
    std::atomic<int> polarity_flag{0};         // 1 while the polarity is being set
    std::atomic<int> frequency_started{0};     // 1 from the first frequency operation on
    std::atomic<int> frequency_frame_mode{1};  // frame sent: 1 auto, 2 custom, 3 default, 4 query
    std::atomic<int> frequency_run_mode{0};    // operation the user started (0 none yet)
    std::atomic<int> frequency_state{0};       // state of the latest reply; 2 running, 3 time-out
    std::atomic<int> frequency_step{0};
    std::atomic<int> frequency_successes{0};
    std::atomic<int> frequency_failures{0};
    std::atomic<int> current_frequency{300};  // hundredths of the unit shown
    std::atomic<int> frequency_attempts{0};
};
