// The firmware upgrade and the version query as a state machine without widgets, threads or
// clocks: the page's values, clicks, engine cycles and received buffers go in; what to send and
// what to show comes out as an ordered list of actions that the page carries out. The upgrade
// record (UpgradeRecord) and the packets (FirmwareImage) hold its state.
//
// Every operation runs in the link thread (the page hands the GUI thread's clicks over
// synchronously), so the actions of one call are carried out before the next call begins.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "pages/upgrade/upgrade_record.h"

class FirmwareImage;

struct UpgradeAction {
    enum Kind {
        Send,        // write `bytes` to the port
        SendNow,     // a valid reply: the step's next frame goes out on the next pass
        Reopen,      // close the port and open it again at `value` baud; show that speed
        Return,      // the run's speed change is over: back at the user's `value` baud (close and
                     // open again; a closed port only shows it); if that fails the link ends
        ShowSpeed,   // speedChanged with `value` (the port is not touched)
        ShowStatus,  // statusChanged with `download` and `query`
        Progress,    // progressChanged(`value`)
        Elapsed,     // show the time since the download button's last click
        SendingOn,
        SendingOff,
        Console,   // a diagnostic line `text`
        Remember,  // the bootloader took the image: what the port last took is in the record
        Forget,    // before the first handshake: what the port took last is no longer known
                   // (a handshake of this image may reach the bootloader with no answer); a
                   // front end that keeps it elsewhere removes it there, and if it cannot,
                   // the run must not go on, or a later resume would trust it
    };
    Kind kind = Send;
    int value = 0;
    DownloadStatus download = DownloadStatus::None;
    QueryStatus query = QueryStatus::None;
    QByteArray bytes;
    QString text;
};
using UpgradeActions = std::vector<UpgradeAction>;

// What an upgrade or a version query is asked to do. The page builds it from its controls,
// sensor-cli from its options.
struct UpgradeRequest {
    QString image;               // the firmware file (unused by a version query)
    int packet_size = 1024;      // bytes of image per packet
    std::optional<int> address;  // the bootloader's address 0..255; none: what was typed is none
    std::optional<int> speed;    // the transfer speed (9600, 57600 or 115200); none: no change
    bool resume = false;         // go on with the image the port last took
    int connection_baud = 9600;  // the speed the port was opened at
    bool port_open = false;
    QString port;  // the open port's device path: what it last took is kept
    // The port's speed cannot be changed at all (a raw TCP port): a speed asked for refuses
    // the start.
    bool line_speed_fixed = false;
    // The port refused the transfer speed (line_speed_to_check) when it was asked: the run
    // stays at the connection speed and the bootloader never hears of the other one.
    bool line_refused_speed = false;
};

// The upgrade's status line in `language`: the status text of `status.download`; for a refused
// address the address typed; for a failed handshake or download the bootloader's code with its
// meaning. A run that may have left the sensor at another speed names that speed; a resume that
// starts from the first packet says why.
QString upgrade_status_line(const UpgradeStatus& status, const QString& address_typed,
                            int language);
// The version query's line for a version received: the version, and the speed it answered at when
// that was not the connection speed.
QString version_line(const UpgradeStatus& status, int language);

class UpgradeProcess {
  public:
    // Version queries per speed while probing.
    static constexpr int kProbeAttempts = 5;

    UpgradeProcess(UpgradeRecord& record, FirmwareImage& image);

    // ---- the page's clicks ----

    // Starts an upgrade. A version query that still runs ends as stopped.
    UpgradeActions start_upgrade(const UpgradeRequest& request);
    // Stops the upgrade that runs.
    UpgradeActions stop_upgrade();
    // Starts a version query. Nothing happens while an upgrade is in progress.
    UpgradeActions start_query(const UpgradeRequest& request);
    // Stops the version query that runs.
    UpgradeActions stop_query();
    // The user closed the port while page 4 showed.
    UpgradeActions port_closed_by_user();
    // The port went away without the user closing it (unplugged adapter, device error):
    // whatever ran ends, and the speed to show is the user's own again.
    UpgradeActions link_lost();

    // ---- the engine ----

    // The step's cycle elapsed while sending is on: the step's frame, then the attempt count.
    UpgradeActions cycle();
    // A buffer framed by the quiet gap (whatever the step, also while sending is off).
    UpgradeActions reply(const QByteArray& buffer);

    // ---- parts, by the names the page's documentation uses ----

    // Takes the request's transfer speed (when it asks for one) and the cycles.
    void take_request(const UpgradeRequest& request);
    // The transfer speed a request's speed stands for: the fastest listed speed it reaches.
    static int transfer_speed_for(int requested);
    // The speed an upgrade started with `request` would move the port and the bootloader to,
    // if any: the executor asks the port whether it can run at it before the start (a refusal
    // goes into the request), so the bootloader is never told of a speed the line cannot take.
    std::optional<int> line_speed_to_check(const UpgradeRequest& request) const;
    // The speed the sensor may have been left at, should the run end now without its line
    // (0: the run has not moved it).
    int speed_the_sensor_may_be_at() const;
    // The transfer speeds a request may ask for, slowest first.
    static const std::vector<int>& transfer_speeds();
    static bool address_valid(const QString& text, int* address);
    // The frame of the current step; empty when the step has none this cycle.
    QByteArray step_frame(UpgradeActions& out);
    // Counts the attempt just sent; 1 when the step has run out of attempts.
    int count_attempt();

    // Whether a reply of `command` answers the step that runs: the version answer the query,
    // the handshake answer the handshake, a packet answer the transfer, a speed answer the
    // speed change. Replies for another step are ignored.
    bool answers_current_step(int command) const;
    // The recognisers of a located reply; each acts only on its command, and only when it
    // answers the current step.
    struct Processed {
        bool valid = false;
        int new_baud = 0;             // a speed reply's speed (0: none)
        bool succeeded = false;       // this reply acknowledged the last packet
        bool remembered = false;      // an accepted handshake: the port takes this image
        bool probe_answered = false;  // a version answer to the probe at another speed
    };
    Processed apply_reply(const QByteArray& buffer);

    // Whole-number progress from the acknowledged packets.
    int progress() const;

    // The upgrade statuses at which the download button offers to stop.
    static bool running_status(DownloadStatus status) {
        return status == DownloadStatus::Downloading || status == DownloadStatus::Handshaking ||
               status == DownloadStatus::SpeedChangeFailed || status == DownloadStatus::Probing;
    }
    // The statuses of an upgrade in progress: the running ones and the speed steps.
    static bool upgrading_status(DownloadStatus status) {
        return running_status(status) || status == DownloadStatus::ChangingSpeed ||
               status == DownloadStatus::SpeedChanged || status == DownloadStatus::ReturningSpeed ||
               status == DownloadStatus::SpeedReturned;
    }

  private:
    void prepare_download(bool resume_ticked);
    void show_status(UpgradeActions& out) const;
    // The run has ended: a speed it set gives way to the user's speed again.
    void return_to_users_speed(UpgradeActions& out);
    // Looks for the sensor at `speeds` in turn with version queries (stage 6).
    void begin_probe(ProbePurpose purpose, const std::vector<int>& speeds, UpgradeActions& out);
    // The probe's speed ran out of attempts: the next speed, or the end of the probe.
    void probe_next_speed(UpgradeActions& out);
    // The sensor answered the probe at the port's speed now.
    void probe_answered(UpgradeActions& out);
    // The transfer speeds other than `except`.
    static std::vector<int> other_speeds(int except);

    UpgradeRecord& record_;
    FirmwareImage& image_;
    QString path_;              // the image of the run
    UpgradeActions out_notes_;  // console lines of prepare_download for the start's actions
};
