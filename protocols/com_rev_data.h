// The protocol object of pages 0 to 3: builds their commands and parses their replies, and
// holds the two engine dispatchers that choose by the current page.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "link/notifying_flag.h"

class AppContext;

class ComRevData {
  public:
    explicit ComRevData(AppContext& ctx);

    // 1: periodic sending on the current page is enabled.
    NotifyingFlag CMD_Send_Falg{0};

    // Parameter page: becomes 1 at the first frequency operation and stays 1.
    std::atomic<int> frequency_flag{0};

    // The command dispatcher; called by the scheduler in the link thread.
    void cmd_send_process();
    // The reply dispatcher; called at every hand-off in the link thread.
    void rev_data_analysis(const QByteArray& buf, int len);

    // Modbus requests of one register, built and sent.
    void modbus_send_cmd(int slave, int function, int reg);
    void modbus_06_cmd(int slave, int function, int reg, long long value);

    // Page steps; each lives in its page's source file.
    void distance_cmd_step();
    void distance_reply_step(const QByteArray& buf, int len);
    void modbus_cmd_step();
    void modbus_analysis(const QByteArray& buf, int len);
    void parameter_cmd_step();
    void parameter_reply_step(const QByteArray& buf, int len);
    void uart_ana_send();
    void get_same_stop(const QByteArray& buf, int len);

  private:
    AppContext& ctx_;
};
