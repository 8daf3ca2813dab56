// The distance page's protocols and the machine that runs one of them on the link: the
// protocol table (mode, protocol-box entry, command-line name), the rule for when a protocol
// sends, the command each protocol sends every cycle and the reading of its replies.
//
// Widget-free and single-threaded. The protocol dialog maps its boxes to one DistanceSettings
// value; the page (in the window) and `sensor-cli distance` both hand that value to the machine
// and carry out what it gives.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "frames/distance_frames.h"
#include "frames/stream_frames.h"

// The page's protocols. The numbers are the protocol modes the reply readers take (no protocol
// has the number 3).
enum class DistanceMode {
    Automatic = 0,      // "自动串口": the sensor sends on its own
    Triggered = 1,      // "受控串口": the byte FF triggers a reading
    ModbusMonitor = 2,  // "modbus": the distance register is read
    FourAutomatic = 4,  // "一拖四自动": four channels, sent on their own
    FourTriggered = 5,  // "一拖四受控": four channels, triggered by FF
    Qxv = 6,            // "QXV协议": the QXV query and reply
    Custom = 7,         // "自定义协议": the user's frame layout
};
constexpr int mode_number(DistanceMode mode) {
    return static_cast<int>(mode);
}

Q_DECLARE_METATYPE(DistanceMode)

// One protocol of the page.
struct DistanceProtocol {
    DistanceMode mode;
    const char* text_key;      // its entry in the protocol box (a text key)
    const char* command_name;  // its name for `sensor-cli distance --protocol`
};

namespace distance_protocols {

constexpr int kCount = 7;

// The protocols in the order of the protocol box's entries.
const std::array<DistanceProtocol, kCount>& table();
// Text keys of the protocol box's entries, in entry order.
QStringList text_keys();
// Mode of protocol-box entry `entry` (0-based); nothing for no entry.
std::optional<DistanceMode> mode_of_entry(int entry);
// Entry of `mode` in the protocol box.
int entry_of_mode(DistanceMode mode);
// The mode of a command-line name; nothing for a name no protocol has.
std::optional<DistanceMode> mode_named(const QString& command_name);

// The period box is enabled by the mode rule for the protocols that are triggered or queried.
bool period_enabled(DistanceMode mode);
// The address box is enabled for the Modbus monitor and QXV.
bool address_enabled(DistanceMode mode);
// The user's frame layout, with its trigger and custom fields.
bool is_custom(DistanceMode mode);
// Number of displays shown: 4 for the four-channel protocols, the data count (1 to 4) for the
// custom layout, 1 otherwise.
int displays_shown(DistanceMode mode, int value_count);

// ---- when a protocol sends ----

// A protocol chosen in the box (and the page becoming current) sets periodic sending from its
// mode alone: on for Triggered, FourTriggered and Qxv (the sensors that measure on request),
// off otherwise.
bool sends_when_chosen(DistanceMode mode);
// Once the dialog's values are applied, a ticked trigger box turns periodic sending on whatever
// the mode: the custom protocol then sends its trigger command, the Modbus monitor reads the
// distance register itself, and a protocol without a command counts its cycles.
bool sends_when_applied(DistanceMode mode, bool trigger_ticked);

}  // namespace distance_protocols

// The protocol dialog's values as one whole value.
struct DistanceSettings {
    DistanceMode mode = DistanceMode::Automatic;  // the protocol applied
    double cycle_seconds = 0.5;                   // the period as applied
    int qxv_address = 1;                          // the address as applied: the QXV query and reply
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

    // The command of this cycle while sending is enabled; empty sends nothing. The triggered
    // protocols send the single byte FF, the Modbus monitor reads register 0100 at the broadcast
    // address, QXV sends its query for the applied address, the custom layout its trigger
    // command as typed (no check value added; a text with an invalid hex pair is never sent, so
    // no half-read command reaches the sensor); the automatic ones send nothing, their sensors
    // send on their own.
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
