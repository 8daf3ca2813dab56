// The distance page's byte formats: the five reply parsers, the choice of parser by protocol
// mode, and the QXV query. (The protocol table itself is the page's: distance_machine.h.)
// Pure functions: no widget, no thread, no clock. Nothing a sensor sends can make them fail;
// a buffer that does not fit gives no reading.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace distance_frames {

// The four values for the displays distanceDisplay1 to distanceDisplay4, in order.
using Reading = std::optional<std::array<int, 4>>;

// Distance frame FF hi lo sum (modes 0 and 1): at least 4 bytes, ADD8 of bytes 0..2 equals
// byte 3; the distance is bytes 1..2. Bytes after the fourth are ignored.
Reading distance_frame(const QByteArray& buf);

// Four-distance frame (modes 4 and 5): at least 10 bytes, ADD8 of bytes 0..8 equals byte 9;
// the distances are bytes 1-2, 3-4, 5-6 and 7-8.
Reading four_distance_frame(const QByteArray& buf);

// Modbus monitor (mode 2), the fixed form of the read reply: byte 0 is 0xFF or `address`,
// byte 1 is 0x03, CRC over bytes 0..4 in bytes 5 (low) and 6 (high); value in bytes 3..4.
Reading monitor_reply(const QByteArray& buf, int address);

// QXV reply 55 AA addr xx hi lo sum (mode 6): byte 2 equals `address`, ADD8 of bytes
// 0..5 equals byte 6; the distance is bytes 4..5. Byte 3 is not examined.
Reading qxv_reply(const QByteArray& buf, int address);

// The user's frame layout (mode 7). The defaults read the value of the reply to the default
// trigger (a Modbus read of one register: 01 03 02 hi lo crc), 16 bits from offset 3.
struct CustomLayout {
    int value_count = 1;     // values in the reply, 1 to 4
    int value_bits = 16;     // bits per value, 8 or 16
    int value_offset = 3;    // offset of the first value
    bool low_first = false;  // 16-bit values travel low byte first
};

// Custom decoder (mode 7): the buffer must be longer than index + count x width bytes; value
// i is the byte at index + i (8 bits) or the two bytes at index + 2i (16 bits, high byte
// first unless `low_first`). Displays beyond the count get 0. A layout outside its ranges
// gives no reading.
Reading custom_reply(const QByteArray& buf, const CustomLayout& layout);

// QXV query: 55 AA addr 01 sum (addr taken modulo 256).
QByteArray qxv_query(int address);

// Text keys of the byte-order box's entries: high byte first, low byte first.
QStringList byte_order_keys();

// The reading in a reply under `mode`: modes 0 and 1 read a distance frame, 2 a monitor reply
// from `monitor_address`, 4 and 5 a four-distance frame, 6 a QXV reply from `qxv_address`,
// 7 the user's layout; any other mode reads nothing.
Reading read_reply(int mode, const QByteArray& reply, int monitor_address, int qxv_address,
                   const CustomLayout& layout);

}  // namespace distance_frames
