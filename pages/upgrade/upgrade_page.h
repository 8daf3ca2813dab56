// Page 4: firmware upgrade through the sensor's bootloader, and the version query.
//
// The page reads its controls in the GUI thread and hands each click to the upgrade's state
// machine (UpgradeProcess) in the link thread, where the engine's cycles and replies also
// run it; the machine's actions (frames, reopening the port at another speed, what to show)
// are carried out there, and reach the widgets only through the page's queued signals.
//
// The connection speed belongs to the top bar: the page reads it through `current_speed`
// and announces the speed the port runs at with speedChanged, which the shell shows. The
// data bits, parity and stop bits of a reopen come from `port_framing`.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "link/serial_backend.h"
#include "link/serial_settings.h"
#include "pages/language.h"
#include "pages/page.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_process.h"
#include "pages/upgrade/upgrade_record.h"

class NotifyingFlag;
class LinkThread;
class LinkTimes;
class SerialLink;
class QWidget;
struct PageServices;

namespace Ui {
class UpgradePageForm;
}

class UpgradePage : public Page {
    Q_OBJECT
  public:
    // The file dialog: parent, caption, folder, filter; returns the chosen path or an empty
    // text when the user cancelled.
    using FileChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    // Uses the send flag, the port, the link and its timestamps, the language, the top bar's
    // speed (read, and shown when the upgrade moves the port), the line framing of a reopen,
    // the clock and the console.
    explicit UpgradePage(PageServices& services);
    ~UpgradePage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    // 0.1 s while the version query runs (its reply comes in slow pieces), else 0.01 s.
    double gap_seconds() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    // A sensor whose bootloader answered.
    bool use_sensor(const FoundSensor& sensor) override { return sensor.answers_bootloader; }
    std::vector<SettingsRow> settings_rows() override;
    std::vector<TextRow> text_rows() override;
    void link_lost() override;
    void show_port_problem(const QString& reason) override;

    // Writes the page's texts in `language`; the two buttons offer what the shown statuses
    // allow.
    void retranslate(int language) override;

    // ---- GUI thread: the page's handlers ----
    void choose_image();
    void download_clicked();  // download button: starts or stops an upgrade
    void start_upgrade();
    void stop_upgrade();
    void query_clicked();  // query button: starts or stops a version query
    void speed_box_toggled();
    void mark_start();
    // The user closed the port while this page showed.
    void port_closed_by_user(bool current) override;

    // Slots of the page's signals.
    void show_statuses(const UpgradeStatus& status);
    void show_elapsed(double seconds);

    // The statuses on the page now: they decide what the buttons do.
    const UpgradeStatus& shown_status() const { return shown_; }
    // Whether the download button offers to stop (an upgrade runs), and the query button.
    bool upgrade_running() const { return UpgradeProcess::running_status(shown_.download); }
    bool query_running() const { return shown_.query == QueryStatus::Querying; }

    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }
    // The folder the file dialog opens in (the folder of the last image chosen or stored).
    QString firmware_folder() const { return firmware_folder_; }
    // The upgrade's record (what the link thread and the status lines share).
    const UpgradeRecord& record() const { return record_; }

  signals:
    // Emitted in the link thread; shown in the GUI thread. `serial` grows with every status
    // taken there, so that a status still queued when a click has shown a newer one is
    // dropped instead of putting an older state back on the buttons.
    void statusChanged(const UpgradeStatus& status, quint64 serial);
    // The speed the port runs at now (or opens at next), for the top bar's speed box.
    void speedChanged(const QString& speed);
    void elapsedMeasured(double seconds);
    void progressChanged(int value);

  private:
    // The request the page's controls make (the port's part is filled in the link thread).
    UpgradeRequest read_request() const;
    // Runs a machine operation (if any) in the link thread and carries out its actions there,
    // then shows both statuses as they are after it, at once.
    void run_and_show(const std::function<UpgradeActions()>& operation);
    // GUI thread: shows a status unless a newer one is already shown.
    void show_if_newer(const UpgradeStatus& status, quint64 serial);
    // The captions of the two buttons from the shown statuses.
    void show_button_captions(int language);
    // Link thread.
    void execute(const UpgradeActions& actions);
    void post_status(DownloadStatus download_status, QueryStatus query_status);
    void reopen(int baud);
    void return_to(int baud);
    void report_elapsed();
    QString status_line(const UpgradeStatus& status) const;
    SettingsRow address_row();

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::UpgradePageForm> form_;
    Ui::UpgradePageForm& ui_;
    QPointer<QWidget> content_;
    // The image cut into packets and the upgrade's record; the process works on both.
    FirmwareImage image_;
    UpgradeRecord record_;
    NotifyingFlag& send_enabled_;
    SerialLink& serial_link_;
    LinkThread& link_;
    LinkTimes& times_;
    const Language& language_;
    std::function<QString()> current_speed_;
    std::function<SerialSettings()> line_framing_;
    std::function<double()> clock_;
    std::function<void(const QString&)> console_;
    UpgradeProcess process_;
    FileChooser choose_file_;

    QStringList firmware_choice_;  // the file dialog's result: path, filter
    QString firmware_folder_;      // folder in which the file dialog opens
    double start_time_ = 0.0;      // the download button's last click (GUI thread)
    double run_start_ = 0.0;       // the same, for the run that measures it (link thread)
    UpgradeStatus shown_;          // the statuses on the page (GUI thread)
    PortSettings framing_;         // data bits, parity and stop bits for a reopen (link thread)
    QString bad_address_;          // the refused address text the status line names (GUI thread)
    quint64 status_serial_ = 0;    // the latest status taken (link thread)
    quint64 shown_serial_ = 0;     // the status on the page (GUI thread)
};
