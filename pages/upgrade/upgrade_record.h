// The upgrade record: every field of a firmware upgrade and a version query. A plain record;
// its operations live in UpgradeProcess. It belongs to the thread that runs the machine (the
// window's link thread, or sensor-cli's one thread); the window sees it only through the
// UpgradeStatus values the machine's status actions carry.
#pragma once

#include <QMetaType>
#include <QString>
#include <array>
#include <map>

// What an upgrade last sent to a port: the image it announced in a handshake the bootloader
// accepted. Only a transfer of this same image may be resumed there.
struct SentImage {
    QString sha256;
    int packet_size = 0;
    int address = 0;
    bool operator==(const SentImage& o) const {
        return sha256 == o.sha256 && packet_size == o.packet_size && address == o.address;
    }
    bool operator!=(const SentImage& o) const { return !(*this == o); }
};

// Why a probe at other speeds runs: the step whose answers stopped.
enum class ProbePurpose {
    None,
    SpeedChange,   // the speed answer was lost: the sensor may listen at the new speed already
    Handshake,     // no handshake answer at the connection speed
    VersionQuery,  // no version answer at the connection speed
    LastAnswer,    // the last packet's answer was lost after a speed change
};

// Whether a resume asked for continues the image the port last took.
enum class ResumeCheck {
    NotAsked,
    Same,     // the same image: the bootloader is asked to go on
    Differs,  // another image was sent there last: the transfer starts from packet 1
    Unknown,  // nothing is known of this port: the transfer starts from packet 1
};

// The step that runs. The numbers are the stage numbers of the upgrade's documentation.
enum class UpgradeStage {
    VersionQuery = 0,
    Handshake = 1,
    Transfer = 2,
    SpeedChange = 5,
    Probe = 6,  // version queries at other speeds
};

// The upgrade's status: what its status line shows. Up to SpeedReturnFailed the number of each
// state is its row in the download status table, which gives its text; the states beyond are
// lines of this program's own.
enum class DownloadStatus {
    None = 0,                // nothing to show yet
    Downloading = 1,         // packets are being sent
    Succeeded = 2,           // the last packet was acknowledged
    Failed = 3,              // packets ran out of attempts
    Stopped = 4,             // the user stopped the upgrade, or closed the port during a transfer
    Handshaking = 5,         // a start was accepted: the handshake runs
    HandshakeFailed = 6,     // handshakes ran out of attempts
    NoImageChosen = 7,       // a start without a firmware file
    ImageUnreadable = 8,     // the firmware file could not be read (or holds nothing)
    PortClosed = 9,          // a start while the port is closed
    ChangingSpeed = 10,      // speed requests to the upgrade speed go out
    SpeedChanged = 11,       // the sensor took the upgrade speed
    ReturningSpeed = 12,     // speed requests back to the remembered speed go out
    SpeedReturned = 13,      // the sensor is back at the remembered speed
    SpeedChangeFailed = 14,  // speed requests to the upgrade speed ran out of attempts
    SpeedReturnFailed = 15,  // speed requests back to the remembered speed ran out of attempts
    BadAddress = 16,         // the address is not a decimal number 0..255
    TooManyPackets = 17,     // more packets than the handshake's two-byte count can announce
    Probing = 18,            // no answer at the connection speed: the other speeds are tried
    LastAnswerLost = 19,     // the last packet's answer was lost, but the sensor answered at
                             // its default speed, to which it returns only with the whole image
    LineSpeedFixed = 20,     // a speed change asked for on a port whose speed cannot be changed
                             // (a raw TCP port): refused before anything is sent
};

// The version query's status: what the version line shows. Up to VersionReceived the number of
// each state is its row in the version-query status table; VersionReceived shows the version.
enum class QueryStatus {
    None = 0,             // nothing to show yet
    PortClosed = 1,       // a query while the port is closed
    Querying = 2,         // version queries go out
    NoVersion = 3,        // no version answer at any speed
    Stopped = 4,          // the user stopped the query, or an upgrade took the line over
    VersionReceived = 5,  // the version answer arrived
    BadAddress = 6,       // the address is not a decimal number 0..255
};

// The row of a status in its status table (for DownloadStatus beyond 15 and QueryStatus 6, a
// number past the table's end).
constexpr int status_number(DownloadStatus status) {
    return static_cast<int>(status);
}
constexpr int status_number(QueryStatus status) {
    return static_cast<int>(status);
}

// What the page shows of an upgrade and a version query, taken whole from the record when a
// status is posted: the two statuses and what their lines name.
struct UpgradeStatus {
    DownloadStatus download = DownloadStatus::None;
    QueryStatus query = QueryStatus::None;
    int error_status = 0;  // the bootloader's status byte of the run's last refusal
    ResumeCheck resume_check = ResumeCheck::NotAsked;
    int stranded_baud = 0;      // a failed run may have left the sensor at this speed
    int line_refused_baud = 0;  // the port refused this transfer speed: the run stays at its own
    int answered_baud = 0;      // the speed a version was found at, when not the user's
    int user_baud = 9600;       // the connection speed at the start
    QString version;            // the last version answer (escaped byte text)
};

class UpgradeRecord {
  public:
    UpgradeStage stage = UpgradeStage::Handshake;
    DownloadStatus download_status = DownloadStatus::None;
    QueryStatus query_status = QueryStatus::None;
    int error_status = 0;  // status byte of the last 0x81 or 0x82 reply of the run
    int address = 1;
    int packet_size = 1024;
    int packet_count = 0;
    int packet_index = 0;       // index of the packet to send
    bool upgrade_done = false;  // the whole image was taken
    bool resume_flag = false;   // resume flag of the handshake
    int attempts = 0;
    int max_attempts = 10;
    double handshake_timeout = 0.5;
    double speed_timeout = 0.5;
    double download_timeout = 1.0;
    double query_timeout = 0.5;
    bool speed_change_pending = false;  // a speed change follows the accepted handshake
    int speed_code = 0;                 // baud code of the upgrade speed
    int speed_baud = 0;                 // upgrade speed in baud
    bool speed_by_value = false;        // the next speed frame names the speed by value, not code
    bool speed_changed = false;         // the port runs at a speed set by an upgrade
    int default_speed_code = 1;         // code of the speed to return to
    int default_speed = 9600;           // speed to return to

    // The probe at other speeds (stage 6): a version query at each speed in turn, a few
    // times each. Link thread only.
    ProbePurpose probe_purpose = ProbePurpose::None;
    std::array<int, 3> probe_speeds{};
    int probe_speed_count = 0;
    int probe_next = 0;             // index of the speed being tried
    int probe_back_baud = 0;        // the port's speed before the probe
    bool handshake_probed = false;  // the run has probed for its handshake once
    int user_baud = 9600;           // the connection speed at the start
    int port_baud = 9600;           // the speed the port runs at in this run
    int answered_baud = 0;          // a version found at another speed: that speed
    int stranded_baud = 0;          // a failed run may have left the sensor at it
    int line_refused_baud = 0;      // the port refused the transfer speed asked for
    ResumeCheck resume_check = ResumeCheck::NotAsked;  // of the run's start
    // The port of the run (its device path) and what was last sent to each port.
    QString port;
    std::map<QString, SentImage> sent_images;

    // Version text of the last 0x84 reply (escaped byte text).
    QString version;

    // The record as the status lines see it, with the statuses given.
    UpgradeStatus status(DownloadStatus download_status, QueryStatus query_status) const;

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;
    // The quiet gap that ends a reply: 0.1 s while version queries run (the answer comes in
    // slow pieces), else 0.01 s.
    double reply_gap() const {
        return stage == UpgradeStage::VersionQuery || stage == UpgradeStage::Probe ? 0.1 : 0.01;
    }
};

Q_DECLARE_METATYPE(UpgradeStatus)
Q_DECLARE_METATYPE(DownloadStatus)
Q_DECLARE_METATYPE(QueryStatus)
