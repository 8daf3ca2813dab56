/*
 * Holds the fixed protocol table with its lookups and mode rules, and the machine that turns the
 * applied settings into commands and readings. A caller applies the settings, asks cycle for the
 * command to send and hands each reply to take. Both share the awaiting flag and the time of the
 * last command, which is how an unanswered command is noticed one cycle later. Applying new
 * settings leaves these two as they are.
 */
#include "pages/distance/distance_machine.h"

#include <algorithm>

#include "frames/frames.h"

namespace distance_protocols {

const std::array<DistanceProtocol, kCount>& table() {
    // The position is the box entry, not the mode number: Qxv is entry 3 but mode 6, Custom entry
    // 6 but mode 7. Reordering the rows changes what mode_of_entry and entry_of_mode return.
    static const std::array<DistanceProtocol, kCount> protocols{{
        {DistanceMode::Automatic, "自动串口", "auto"},
        {DistanceMode::Triggered, "受控串口", "triggered"},
        {DistanceMode::ModbusMonitor, "modbus", "modbus"},
        {DistanceMode::Qxv, "QXV协议", "qxv"},
        {DistanceMode::FourAutomatic, "一拖四自动", "four-auto"},
        {DistanceMode::FourTriggered, "一拖四受控", "four-triggered"},
        {DistanceMode::Custom, "自定义协议", "custom"},
    }};
    return protocols;
}

QStringList text_keys() {
    QStringList keys;
    for (const DistanceProtocol& p : table())
        keys << QString::fromUtf8(p.text_key);
    return keys;
}

std::optional<DistanceMode> mode_of_entry(int entry) {
    // The check comes before the cast, as a negative entry would turn into a huge index.
    if (entry < 0 || entry >= kCount)
        return std::nullopt;
    return table()[static_cast<std::size_t>(entry)].mode;
}

int entry_of_mode(DistanceMode mode) {
    for (int entry = 0; entry < kCount; ++entry)
        if (table()[static_cast<std::size_t>(entry)].mode == mode)
            return entry;
    return -1;
}

std::optional<DistanceMode> mode_named(const QString& command_name) {
    for (const DistanceProtocol& p : table())
        if (command_name == QLatin1String(p.command_name))
            return p.mode;
    return std::nullopt;
}

bool period_enabled(DistanceMode mode) {
    return sends_when_chosen(mode);
}

bool address_enabled(DistanceMode mode) {
    return mode == DistanceMode::ModbusMonitor || mode == DistanceMode::Qxv;
}

bool is_custom(DistanceMode mode) {
    return mode == DistanceMode::Custom;
}

int displays_shown(DistanceMode mode, int value_count) {
    if (mode == DistanceMode::FourAutomatic || mode == DistanceMode::FourTriggered)
        return 4;
    // A count of 0 still shows one display, and 9 shows four.
    if (mode == DistanceMode::Custom)
        return std::clamp(value_count, 1, 4);
    return 1;
}

bool sends_when_chosen(DistanceMode mode) {
    return mode == DistanceMode::Triggered || mode == DistanceMode::FourTriggered ||
           mode == DistanceMode::Qxv;
}

bool sends_when_applied(DistanceMode mode, bool trigger_ticked) {
    return sends_when_chosen(mode) || trigger_ticked;
}

}  // namespace distance_protocols

bool DistanceSettings::operator==(const DistanceSettings& o) const {
    // Compares field by field, so a field added to DistanceSettings has to be added here, or two
    // values differing only in it count as equal.
    return mode == o.mode && cycle_seconds == o.cycle_seconds && qxv_address == o.qxv_address &&
           monitor_address == o.monitor_address && trigger_command == o.trigger_command &&
           trigger_ticked == o.trigger_ticked && layout.value_count == o.layout.value_count &&
           layout.value_bits == o.layout.value_bits &&
           layout.value_offset == o.layout.value_offset && layout.low_first == o.layout.low_first;
}

QByteArray DistanceMachine::command() const {
    switch (settings_.mode) {
        case DistanceMode::Triggered:
        case DistanceMode::FourTriggered:
            return QByteArray(1, static_cast<char>(0xFF));
        case DistanceMode::ModbusMonitor:
            return frames::modbus_read_request(0xFF, 3, 0x0100);
        case DistanceMode::Qxv:
            return distance_frames::qxv_query(settings_.qxv_address);
        case DistanceMode::Custom: {
            const frames::HexText typed = frames::hex_text_to_bytes(settings_.trigger_command);
            return typed.valid ? typed.bytes : QByteArray();
        }
        case DistanceMode::Automatic:
        case DistanceMode::FourAutomatic:
            break;
    }
    return {};
}

stream_frames::StreamLayout stream_layout_of(const DistanceSettings& settings) {
    // A temporary machine is used so that polls applies the same rule as on the link: Custom with
    // a ticked trigger box and a valid command polls, while unticked it only listens.
    DistanceMachine machine;
    machine.apply(settings);
    return stream_frames::layout_of_mode(mode_number(settings.mode), settings.layout,
                                         machine.polls());
}

DistanceCycle DistanceMachine::cycle(double now) {
    DistanceCycle result;
    // Has to run before the new send time overwrites the old one. With a period of 0.5 the limit
    // is 1.1 seconds: a command sent at 10.0 is missing at 10.5, but no longer counted at 12.0.
    if (awaiting_ && now - command_sent_at_ <= 2 * settings_.cycle_seconds + 0.1)
        result.missing_since = command_sent_at_;
    result.command = command();
    // An empty command also clears the flag, so a protocol that sends nothing never reports a
    // missing reply.
    awaiting_ = !result.command.isEmpty();
    if (awaiting_)
        command_sent_at_ = now;
    return result;
}

distance_frames::Reading DistanceMachine::take(const QByteArray& reply) {
    distance_frames::Reading reading = read(reply);
    // A reply without a valid reading leaves the flag set, and the next cycle can still report the
    // command as missing.
    if (reading)
        awaiting_ = false;
    return reading;
}

bool DistanceMachine::polls() const {
    // Both halves are needed: Automatic with a ticked trigger box passes the first, but its
    // command is empty, so it does not poll.
    return distance_protocols::sends_when_applied(settings_.mode, settings_.trigger_ticked) &&
           !command().isEmpty();
}

distance_frames::Reading DistanceMachine::read(const QByteArray& reply) const {
    return distance_frames::read_reply(mode_number(settings_.mode), reply,
                                       settings_.monitor_address, settings_.qxv_address,
                                       settings_.layout);
}

int DistanceMachine::displays() const {
    return distance_protocols::displays_shown(settings_.mode, settings_.layout.value_count);
}
