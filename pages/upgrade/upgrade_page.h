// Page 4: firmware upgrade through the sensor's bootloader, and the version query.
//
// The page reads its controls in the GUI thread and hands each click to the upgrade's state
// machine (UpgradeProcess) in the link thread, where the engine's cycles and replies also
// run it; the machine's actions (frames, reopening the port at another speed, what to show)
// are carried out there, and reach the widgets only through the bridge's queued signals.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

#include "pages/page.h"
#include "link/serial_backend.h"
#include "pages/upgrade/upgrade_process.h"

class NotifyingFlag;
class DownloadFile;
class LinkThread;
class MainWindow;
class LinkSignals;
class LinkTimes;
class SerialLink;
class UpdataPro;
class SerialSettingsDialog;
class QWidget;

class UpgradePage : public Page {
  public:
    // The file dialog: parent, caption, folder, filter; returns the chosen path or an empty
    // text when the user cancelled.
    using FileChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    UpgradePage(MainWindow& ui, UpdataPro& record, DownloadFile& packets, NotifyingFlag& send_enable,
                SerialLink& uart, LinkSignals& bridge, LinkThread& link, LinkTimes& tick,
                const SerialSettingsDialog& comset, std::function<double()> clock,
                std::function<void(const QString&)> console);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    // 0.1 s while the version query runs (its reply comes in slow pieces), else 0.01 s.
    double gap_seconds() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab4标题"); }
    std::vector<SettingsRow> settings_rows() override;
    std::vector<TextRow> text_rows() override;
    void link_lost() override;

    // ---- GUI thread: the page's handlers ----
    void getfile();
    void program_update();  // download button
    void download_button();
    void button_clicked_process();
    void stop_button();
    void ver_check_button();  // query button
    void set_baud_rate_onoff();
    void paogram_start_time();
    // The user closed the port while this page showed.
    void port_closed_by_user(bool current) override;

    // Slots of the bridge's page-4 signals.
    void process_status(int download_status, int query_status);
    void baudrate_change(const QString& speed);
    void program_time(double seconds);

    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

  private:
    UpgradePageValues read_page() const;
    // Runs a machine operation in the link thread and carries out its actions there.
    void run(const std::function<UpgradeActions()>& operation);
    // Link thread.
    void execute(const UpgradeActions& actions);
    void reopen(int baud);
    void return_to(int baud);
    void paogram_finsh_time();
    QString status_line(int download_status) const;

    MainWindow& ui_;
    UpdataPro& record_;
    NotifyingFlag& send_enable_;  // CMD_Send_Falg
    SerialLink& uart_;
    LinkSignals& bridge_;
    LinkThread& link_;
    LinkTimes& times_;
    const SerialSettingsDialog& comset_;
    std::function<double()> clock_;
    std::function<void(const QString&)> console_;
    UpgradeProcess process_;
    FileChooser choose_file_;

    std::atomic<double> start_program_time_{0.0};
    PortSettings framing_;  // data bits, parity and stop bits for a reopen (link thread)
    QString bad_address_;   // the refused address text the status line names (GUI thread)
};
