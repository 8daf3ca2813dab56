// Page 4: firmware upgrade through the sensor's bootloader, and the version query.
#pragma once

#include "link/page.h"

class NotifyingFlag;
class DownloadFile;
class LinkThread;
class MainUi;
class SingalBox;
class UartCom;
class UpdataPro;

class UpgradePage : public Page {
  public:
    UpgradePage(MainUi& ui, UpdataPro& record, DownloadFile& packets, NotifyingFlag& send_enable,
                UartCom& uart, SingalBox& bridge, LinkThread& link);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    // 0.1 s while the version query runs (its reply comes in slow pieces), else 0.01 s.
    double gap_seconds() const override;
    void activated() override;
    void make_connections() override;

    // Slots of the bridge's page-4 signals.
    void process_status(int download_status, int query_status);
    void baudrate_change(const QString& speed);
    void program_time(double seconds);

  private:
    MainUi& ui_;
    UpdataPro& record_;
    DownloadFile& packets_;
    NotifyingFlag& send_enable_;  // CMD_Send_Falg
    UartCom& uart_;
    SingalBox& bridge_;
    LinkThread& link_;
};
