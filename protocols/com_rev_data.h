// The protocol object of the link thread: the two engine dispatchers, which hand the
// scheduler's call and each reply to the current page, the send-enable flag and the Modbus
// request builders shared by pages 0 and 1.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "link/notifying_flag.h"
#include "protocols/parameter_fields.h"

class PageRegistry;
class UartCom;

// The parameter page's fields (threshold_flag, fre_sta, ...) are members through
// ParameterFields, so that its widget-free state machine can work on them alone.
class ComRevData : public ParameterFields {
  public:
    ComRevData(const PageRegistry& pages, const std::atomic<int>& select_tab, UartCom& uart);

    // 1: periodic sending on the current page is enabled.
    NotifyingFlag CMD_Send_Falg{0};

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
