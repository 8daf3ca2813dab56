// The upgrade record: every field of a firmware upgrade and a version query. A plain record;
// its operations live in UpgradeProcess. The link thread runs every change of the fields,
// the GUI thread's starts and stops included (they reach the link thread synchronously), so
// the GUI thread only reads them; each is read and written whole.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>

class UpgradeRecord {
  public:
    std::atomic<int> stage{1};  // 0 version query, 1 handshake, 2 data, 5 speed
    std::atomic<int> download_status{0};
    std::atomic<int> query_status{0};
    std::atomic<int> error_status{0};  // status byte of the last 0x81 or 0x82 reply of the run
    std::atomic<int> address{1};
    std::atomic<int> packet_size{1024};
    std::atomic<int> packet_count{0};
    std::atomic<int> packet_index{0};  // index of the packet to send
    std::atomic<int> upgrade_done{0};
    std::atomic<int> resume_flag{0};  // resume flag of the handshake
    std::atomic<int> attempts{0};
    std::atomic<int> max_attempts{10};
    std::atomic<double> handshake_timeout{0.5};
    std::atomic<double> speed_timeout{0.5};
    std::atomic<double> download_timeout{1.0};
    std::atomic<double> query_timeout{0.5};
    std::atomic<int> speed_change_pending{0};  // a speed change follows the accepted handshake
    std::atomic<int> speed_code{0};            // baud code of the upgrade speed
    std::atomic<int> speed_baud{0};            // upgrade speed in baud
    std::atomic<int> speed_by_value{0};        // next speed frame: 0 by code, 1 by value
    std::atomic<int> speed_changed{0};         // the port runs at a speed set by an upgrade
    std::atomic<int> default_speed_code{1};    // code of the speed to return to
    std::atomic<int> default_speed{9600};      // speed to return to

    // Version text of the last 0x84 reply (escaped byte text).
    QString version() const {
        std::lock_guard<std::mutex> lock(version_mutex_);
        return version_;
    }
    void set_version(const QString& text) {
        std::lock_guard<std::mutex> lock(version_mutex_);
        version_ = text;
    }

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;

  private:
    mutable std::mutex version_mutex_;
    QString version_;
};
