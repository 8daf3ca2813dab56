// The serial terminal's bytes: the message built from the send box and its options, the
// expected reply that ends timed sending, and the text rendering of received bytes.
// Pure functions: no widget, no thread, no clock.
#pragma once

#include <QByteArray>
#include <QString>

namespace terminal {

// The checksum appended to a message.
enum class Checksum {
    None,         // nothing appended
    Add8,         // "ADD8": one byte, the sum of the bytes before it
    ModbusCrc16,  // "ModbusCRC16": CRC-16/MODBUS, low byte first
};
// The checksum of an entry of the checksum box, whose entries are ADD8 and ModbusCRC16 in this
// order; None for no entry.
Checksum checksum_of_entry(int entry);

// The send group's options as the user set them.
struct SendOptions {
    bool hex = false;                      // "HEX发送": the send box holds hexadecimal bytes
    bool add_check = false;                // "末尾加校验"
    Checksum check_kind = Checksum::None;  // the checksum box
};

struct Message {
    // False when the send box is empty: nothing is sent and nothing is logged.
    bool send = false;
    // False when hexadecimal text holds an invalid pair; such a message is never sent.
    bool valid = true;
    QByteArray bytes;
};

// Text mode: the text in GB18030 (line breaks as 0x0A). Hex mode: the hex-text conversion,
// so blanks only give no bytes (an empty message that is still sent, with its checksum when
// one is appended). The checksum covers every byte before it: one ADD8 byte, or the
// CRC-16/MODBUS low byte first.
Message build_message(const QString& text, const SendOptions& options);

struct Expected {
    bool valid = true;  // false: hexadecimal text with an invalid pair
    QByteArray bytes;   // empty: matches no reply
};

// The expected reply: hexadecimal when "HEX显示" (the receive side's option) is ticked,
// otherwise the text in GB18030.
Expected expected_reply(const QString& text, bool hex_display);

// A reply matches only when it is exactly the expected bytes: same length, every byte equal.
bool reply_matches(const QByteArray& reply, const Expected& expected);

QByteArray encode_gb18030(const QString& text);
// Received bytes as GB18030 text; bytes that do not decode are skipped.
QString decode_gb18030(const QByteArray& bytes);

}  // namespace terminal
