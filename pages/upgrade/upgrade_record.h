// The upgrade record: every field of a firmware upgrade and a version query. A plain record;
// its operations live in UpgradeProcess. The link thread runs every change of the fields,
// the GUI thread's starts and stops included (they reach the link thread synchronously), so
// the GUI thread only reads them; each is read and written whole.
#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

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

class UpgradeRecord {
  public:
    std::atomic<int> stage{1};  // 0 version query, 1 handshake, 2 data, 5 speed, 6 probe
    std::atomic<int> download_status{0};
    std::atomic<int> query_status{0};
    std::atomic<int> error_status{0};  // status byte of the last 0x81 or 0x82 reply of the run
    std::atomic<int> address{1};
    std::atomic<int> packet_size{1024};
    std::atomic<int> packet_count{0};
    std::atomic<int> packet_index{0};  // index of the packet to send
    std::atomic<int> upgrade_done{0};
    std::atomic<int> resume_flag{0};  // resume flag of the handshake
    std::atomic<int> attempts{0};
    std::atomic<int> max_attempts{10};
    std::atomic<double> handshake_timeout{0.5};
    std::atomic<double> speed_timeout{0.5};
    std::atomic<double> download_timeout{1.0};
    std::atomic<double> query_timeout{0.5};
    std::atomic<int> speed_change_pending{0};  // a speed change follows the accepted handshake
    std::atomic<int> speed_code{0};            // baud code of the upgrade speed
    std::atomic<int> speed_baud{0};            // upgrade speed in baud
    std::atomic<int> speed_by_value{0};        // next speed frame: 0 by code, 1 by value
    std::atomic<int> speed_changed{0};         // the port runs at a speed set by an upgrade
    std::atomic<int> default_speed_code{1};    // code of the speed to return to
    std::atomic<int> default_speed{9600};      // speed to return to

    // The probe at other speeds (stage 6): a version query at each speed in turn, a few
    // times each. Link thread only.
    ProbePurpose probe_purpose = ProbePurpose::None;
    std::array<int, 3> probe_speeds{};
    int probe_speed_count = 0;
    int probe_next = 0;                 // index of the speed being tried
    int probe_back_baud = 0;            // the port's speed before the probe
    bool handshake_probed = false;      // the run has probed for its handshake once
    std::atomic<int> user_baud{9600};   // the connection speed at the start
    std::atomic<int> port_baud{9600};   // the speed the port runs at in this run
    std::atomic<int> answered_baud{0};  // a version found at another speed: that speed
    std::atomic<int> stranded_baud{0};  // a failed run may have left the sensor at it
    std::atomic<int> resume_check{0};   // ResumeCheck of the run's start
    // The port of the run (its device path) and what was last sent to each port.
    QString port;
    std::map<QString, SentImage> sent_images;

    // Version text of the last 0x84 reply (escaped byte text).
    QString version() const {
        std::lock_guard<std::mutex> lock(version_mutex_);
        return version_;
    }
    void set_version(const QString& text) {
        std::lock_guard<std::mutex> lock(version_mutex_);
        version_ = text;
    }

    // The engine's cycle on page 4 (by the current step); `previous` when the step has none.
    double engine_cycle(double previous) const;
    // The quiet gap that ends a reply: 0.1 s while version queries run (the answer comes in
    // slow pieces), else 0.01 s.
    double reply_gap() const { return stage == 0 || stage == 6 ? 0.1 : 0.01; }

  private:
    mutable std::mutex version_mutex_;
    QString version_;
};
