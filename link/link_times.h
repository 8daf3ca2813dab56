// The timing record shared by the GUI thread and the link thread. Times are seconds from
// the program's clock as floating-point values; each field is read and written whole.
#pragma once

#include <atomic>

class LinkTimes {
  public:
    std::atomic<double> last_pass{0.0};           // time of the latest cycle or gap test
    std::atomic<double> last_receive{0.0};       // time the latest chunk of received bytes was read
    std::atomic<double> last_write{0.0};     // time of the latest send; 0 sends on the next pass
    std::atomic<double> last_logged_write{0.0};  // time of the latest send entered in the traffic log
    std::atomic<double> last_cycle{0.0};       // the cycle computed at the latest scheduler run
};
