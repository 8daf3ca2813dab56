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

// What the page shows of an upgrade and a version query, taken whole from the record when a
// status is posted: the two statuses and what their lines name.
struct UpgradeStatus {
    int download = 0;      // download status
    int query = 0;         // query status
    int error_status = 0;  // the bootloader's status byte of the run's last refusal
    ResumeCheck resume_check = ResumeCheck::NotAsked;
    int stranded_baud = 0;  // a failed run may have left the sensor at this speed
    int answered_baud = 0;  // the speed a version was found at, when not the user's
    int user_baud = 9600;   // the connection speed at the start
    QString version;        // the last version answer (escaped byte text)
};

class UpgradeRecord {
  public:
    UpgradeStage stage = UpgradeStage::Handshake;
    int download_status = 0;
    int query_status = 0;
    int error_status = 0;  // status byte of the last 0x81 or 0x82 reply of the run
    int address = 1;
    int packet_size = 1024;
    int packet_count = 0;
    int packet_index = 0;  // index of the packet to send
    int upgrade_done = 0;
    int resume_flag = 0;  // resume flag of the handshake
    int attempts = 0;
    int max_attempts = 10;
    double handshake_timeout = 0.5;
    double speed_timeout = 0.5;
    double download_timeout = 1.0;
    double query_timeout = 0.5;
    int speed_change_pending = 0;  // a speed change follows the accepted handshake
    int speed_code = 0;            // baud code of the upgrade speed
    int speed_baud = 0;            // upgrade speed in baud
    int speed_by_value = 0;        // next speed frame: 0 by code, 1 by value
    int speed_changed = 0;         // the port runs at a speed set by an upgrade
    int default_speed_code = 1;    // code of the speed to return to
    int default_speed = 9600;      // speed to return to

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
    ResumeCheck resume_check = ResumeCheck::NotAsked;  // of the run's start
    // The port of the run (its device path) and what was last sent to each port.
    QString port;
    std::map<QString, SentImage> sent_images;

    // Version text of the last 0x84 reply (escaped byte text).
    QString version;

    // The record as the status lines see it, with the statuses given.
    UpgradeStatus status(int download_status, int query_status) const;

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;
    // The quiet gap that ends a reply: 0.1 s while version queries run (the answer comes in
    // slow pieces), else 0.01 s.
    double reply_gap() const {
        return stage == UpgradeStage::VersionQuery || stage == UpgradeStage::Probe ? 0.1 : 0.01;
    }
};

Q_DECLARE_METATYPE(UpgradeStatus)
