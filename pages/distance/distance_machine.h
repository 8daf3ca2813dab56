// The distance page's protocols and the machine that runs one of them on the link: the
// protocol table (mode, protocol-box entry, command-line name), the rule for when a protocol
// sends, the command each protocol sends every cycle and the reading of its replies.
//
// Widget-free and single-threaded. The protocol dialog maps its boxes to one DistanceSettings
// value; the page (in the window) and `sensor-cli distance` both hand that value to the machine
// and carry out what it gives.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "frames/distance_frames.h"
#include "frames/stream_frames.h"

// One protocol of the page.
struct DistanceProtocol {
    int mode;                  // the protocol's mode number (0, 1, 2, 4, 5, 6, 7)
    const char* text_key;      // its entry in the protocol box (a text key)
    const char* command_name;  // its name for `sensor-cli distance --protocol`
};

namespace distance_protocols {

constexpr int kCount = 7;

// The protocols in the order of the protocol box's entries.
const std::array<DistanceProtocol, kCount>& table();
// Text keys of the protocol box's entries, in entry order.
QStringList text_keys();
// Mode of protocol-box entry `entry` (0-based); -1 for no entry.
int mode_of_entry(int entry);
// Entry of `mode`, or -1 when no entry has it (mode 3 and anything unknown).
int entry_of_mode(int mode);
// The mode of a command-line name; nothing for a name no protocol has.
std::optional<int> mode_named(const QString& command_name);

// The period box is enabled by the mode rule for modes 1, 5 and 6.
bool period_enabled(int mode);
// The address box is enabled for modes 2 and 6.
bool address_enabled(int mode);
// Mode 7, the user's frame layout, with its trigger and custom fields.
bool is_custom(int mode);
// Number of displays shown: 4 for modes 4 and 5, the data count (1 to 4) for mode 7,
// 1 otherwise.
int displays_shown(int mode, int value_count);

// ---- when a protocol sends ----

// A protocol chosen in the box (and the page becoming current) sets periodic sending from its
// mode alone: on for modes 1, 5 and 6 (the sensors that measure on request), off otherwise.
bool sends_when_chosen(int mode);
// Once the dialog's values are applied, a ticked trigger box turns periodic sending on whatever
// the mode: the custom protocol then sends its trigger command, the Modbus monitor reads the
// distance register itself, and a protocol without a command counts its cycles.
bool sends_when_applied(int mode, bool trigger_ticked);

}  // namespace distance_protocols

// The protocol dialog's values as one whole value.
struct DistanceSettings {
    int mode = 0;                 // the protocol applied
    double cycle_seconds = 0.5;   // the period as applied
    int qxv_address = 1;          // the address as applied: the QXV query and reply
    int monitor_address = 1;      // the address box as it stands: the Modbus monitor's reply
    QString trigger_command;      // the trigger command box as it stands (hexadecimal text)
    bool trigger_ticked = false;  // the trigger box as applied
    distance_frames::CustomLayout layout;

    bool operator==(const DistanceSettings& o) const;
};

// How the replies of `settings` are framed: "自动串口", its four-channel form and a custom
// layout that only listens (no trigger command goes out) by their structure, since their
// sensors send on their own, perhaps faster than any quiet gap; every other protocol answers
// a command and keeps the gap (Kind::None).
stream_frames::StreamLayout stream_layout_of(const DistanceSettings& settings);

// What one cycle of the machine gives.
struct DistanceCycle {
    QByteArray command;  // to send now; empty sends nothing
    // The time the last command went out, when no valid reading answered it before this
    // cycle: a missing reply.
    std::optional<double> missing_since;
};

class DistanceMachine {
  public:
    void apply(const DistanceSettings& settings) { settings_ = settings; }
    const DistanceSettings& settings() const { return settings_; }

    // The command of this cycle while sending is enabled; empty sends nothing. Modes 1 and 5
    // trigger with the single byte FF, mode 2 reads register 0100 at the broadcast address,
    // mode 6 sends the QXV query for the applied address, mode 7 the trigger command as typed
    // (no check value added; a text with an invalid hex pair is never sent, so no half-read
    // command reaches the sensor); modes 0 and 4 send nothing, their sensors send on their own.
    QByteArray command() const;
    // The cycle at time `now` (seconds, the caller's clock) while sending is enabled: the
    // command to send, and whether the last command's reply went missing. A command went out
    // and no valid reading came before the next command: that reply is missing. A command
    // older than twice the cycle and a tenth of a second (sent before the page was left, the
    // port closed or sending stopped) is not counted.
    DistanceCycle cycle(double now);
    // The reading in a reply, as `read`; a valid one answers the command awaiting.
    distance_frames::Reading take(const QByteArray& reply);
    // A command went out and no valid reading has answered it yet.
    bool awaiting() const { return awaiting_; }
    // Whether sending with the settings as applied puts a command on the line every cycle.
    bool polls() const;
    // The four display values in a reply framed by the quiet gap; nothing for a reply that
    // fails its check (the displays then keep their values).
    distance_frames::Reading read(const QByteArray& reply) const;
    // How many displays show the reading, from the first.
    int displays() const;
    stream_frames::StreamLayout stream_layout() const { return stream_layout_of(settings_); }
    double cycle_seconds() const { return settings_.cycle_seconds; }

  private:
    DistanceSettings settings_;
    bool awaiting_ = false;
    double command_sent_at_ = 0.0;
};
