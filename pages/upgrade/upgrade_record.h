// The upgrade record: every field of a firmware upgrade and a version query. A plain record;
// its operations live in UpgradeProcess. The link thread runs every change of the fields,
// the GUI thread's starts and stops included (they reach the link thread synchronously), so
// the GUI thread only reads them; each is read and written whole.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>

class UpdataPro {
  public:
    std::atomic<int> pack_type{1};  // 0 version query, 1 handshake, 2 data, 5 speed
    std::atomic<int> downloadTip_sta{0};
    std::atomic<int> check_ver_sta{0};
    std::atomic<int> error_sta{0};  // status byte of the last 0x81 or 0x82 reply of the run
    std::atomic<int> slave_adr{1};
    std::atomic<int> onepackage_len{1024};
    std::atomic<int> all_pack_num{0};
    std::atomic<int> send_signal_cnt{0};  // index of the packet to send
    std::atomic<int> updat_success_flag{0};
    std::atomic<int> carry_on_flag{0};  // resume flag of the handshake
    std::atomic<int> downlod_timeout_cnt{0};
    std::atomic<int> max_timeout{10};
    std::atomic<double> handshake_timeout{0.5};
    std::atomic<double> ajust_baud_timeout{0.5};
    std::atomic<double> download_timeout{1.0};
    std::atomic<double> check_ver_timeout{0.5};
    std::atomic<int> download_speed_flag{0};   // a speed change follows the accepted handshake
    std::atomic<int> baud_rate_val{0};         // baud code of the upgrade speed
    std::atomic<int> baud_rate_val2{0};        // upgrade speed in baud
    std::atomic<int> baud_mode{0};             // next speed frame: 0 by code, 1 by value
    std::atomic<int> baud_change_flag{0};      // the port runs at a speed set by an upgrade
    std::atomic<int> default_baud_set{1};      // code of the speed to return to
    std::atomic<int> default_baud_set2{9600};  // speed to return to

    // Version text of the last 0x84 reply (escaped byte text).
    QString sw_ver() const {
        std::lock_guard<std::mutex> lock(sw_ver_mutex_);
        return sw_ver_;
    }
    void set_sw_ver(const QString& text) {
        std::lock_guard<std::mutex> lock(sw_ver_mutex_);
        sw_ver_ = text;
    }

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;

  private:
    mutable std::mutex sw_ver_mutex_;
    QString sw_ver_;
};
