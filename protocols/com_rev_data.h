// The protocol object of the link thread: the two engine dispatchers, which hand the
// scheduler's call and each reply to the current page, the send-enable flag and the Modbus
// request builders shared by pages 0 and 1.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "link/notifying_flag.h"

class PageRegistry;
class UartCom;

class ComRevData {
  public:
    ComRevData(const PageRegistry& pages, const std::atomic<int>& select_tab, UartCom& uart);

    // 1: periodic sending on the current page is enabled.
    NotifyingFlag CMD_Send_Falg{0};

    // Parameter page state, shared by the GUI thread and the link thread.
    std::atomic<int> threshold_flag{0};    // 1 while the threshold is being set
    std::atomic<int> kg_polarity_flag{0};  // 1 while the polarity is being set
    std::atomic<int> frequency_flag{0};    // 1 from the first frequency operation on
    std::atomic<int> fre_mode{1};          // frame sent: 1 auto, 2 custom, 3 default, 4 query
    std::atomic<int> fre_run_mode{0};      // operation the user started (0 none yet)
    std::atomic<int> fre_sta{0};           // state of the latest reply; 2 running, 3 time-out
    std::atomic<int> fre_step{0};
    std::atomic<int> fre_succ_cnt{0};
    std::atomic<int> fre_fail_cnt{0};
    std::atomic<int> current_fre{300};  // hundredths of the unit shown
    std::atomic<int> fre_timeout_cnt{0};

    // The command dispatcher; called by the scheduler in the link thread.
    void cmd_send_process();
    // The reply dispatcher; called at every hand-off in the link thread.
    void rev_data_analysis(const QByteArray& buf, int len);

    // Modbus requests of one register, built and sent.
    void modbus_send_cmd(int slave, int function, int reg);
    void modbus_06_cmd(int slave, int function, int reg, long long value);

  private:
    const PageRegistry& pages_;
    const std::atomic<int>& select_tab_;
    UartCom& uart_;
};
