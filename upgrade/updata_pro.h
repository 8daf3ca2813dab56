// The upgrade record: every field of a firmware upgrade and a version query. A plain
// record shared by the GUI thread and the link thread.
#pragma once

#include <QByteArray>
#include <atomic>

class AppContext;

class UpdataPro {
  public:
    explicit UpdataPro(AppContext& ctx);

    std::atomic<int> pack_type{1};  // 0 version query, 1 handshake, 2 data, 5 speed
    std::atomic<int> downloadTip_sta{0};
    std::atomic<int> check_ver_sta{0};
    std::atomic<double> handshake_timeout{0.5};
    std::atomic<double> ajust_baud_timeout{0.5};
    std::atomic<double> download_timeout{1.0};
    std::atomic<double> check_ver_timeout{0.5};

    // The engine's page-4 branches.
    void engine_cmd_step();
    void engine_reply_step(const QByteArray& buf, int len);

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;

  private:
    AppContext& ctx_;
};
