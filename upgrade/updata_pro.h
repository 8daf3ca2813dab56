// The upgrade record: every field of a firmware upgrade and a version query. A plain
// record shared by the GUI thread and the link thread.
#pragma once

#include <atomic>

class UpdataPro {
  public:
    std::atomic<int> pack_type{1};  // 0 version query, 1 handshake, 2 data, 5 speed
    std::atomic<int> downloadTip_sta{0};
    std::atomic<int> check_ver_sta{0};
    std::atomic<double> handshake_timeout{0.5};
    std::atomic<double> ajust_baud_timeout{0.5};
    std::atomic<double> download_timeout{1.0};
    std::atomic<double> check_ver_timeout{0.5};

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;
};
