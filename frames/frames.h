// Byte formats shared by every protocol: the two checks, Modbus RTU requests and
// reply checks, the AD DA envelope with its two locator forms, and hex text.
// Pure functions: no widget, no thread, no clock.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace frames {

// 8-bit additive checksum: the sum of the bytes modulo 256.
// `count` < 0 means "to the end of the array".
std::uint8_t add8(const QByteArray& bytes, int from = 0, int count = -1);

// CRC-16/MODBUS (poly 0xA001 reflected, init 0xFFFF, no final XOR).
std::uint16_t crc16(const QByteArray& bytes, int from = 0, int count = -1);

// Returns `frame` with crc16(frame) appended, low byte first.
QByteArray append_crc(QByteArray frame);

// True when the last two bytes of `frame` are the CRC (low, high) of all bytes before them.
bool crc_ok_at_end(const QByteArray& frame);

// Modbus RTU requests, 8 bytes each, CRC appended.
QByteArray modbus_read_request(std::uint8_t slave, std::uint8_t function, std::uint16_t reg);
// `value` is sent as its low 16 bits (two's complement: -1 goes out as FF FF).
QByteArray modbus_write_request(std::uint8_t slave, std::uint8_t function, std::uint16_t reg,
                                long long value);

struct RegisterValue {
    bool ok = false;
    std::uint16_t value = 0;
};

// Fixed form (distance page, protocol "modbus"): >= 7 bytes, byte 0 is 0xFF or `address`,
// byte 1 is 0x03, CRC over bytes 0..4 equals bytes 5 (low) and 6 (high); value in bytes 3..4.
RegisterValue modbus_check_fixed(const QByteArray& buf, int address);

// End form (register page): >= 7 bytes, CRC of all but the last two equals the last two,
// byte 0 is 0xFF or `address`. Read: value in the two bytes before the CRC.
RegisterValue modbus_check_end_read(const QByteArray& buf, int address);
// Write echo: additionally byte 1 is 0x06 and bytes 2..3 equal `reg`; value in bytes 4..5.
RegisterValue modbus_check_end_write(const QByteArray& buf, int address, std::uint16_t reg);

// AD DA request: AD DA, total length (big-endian), address, 0x01, command, payload, CRC.
QByteArray adda_frame(std::uint8_t address, std::uint8_t command, const QByteArray& payload);

// Locator form: >= 12 bytes; the first AD DA pair at positions 0..n-5 starts the frame;
// its declared length must be >= 9 and fit in the buffer; CRC must match.
// Returns the frame (header through CRC) or an empty array when there is none.
QByteArray adda_locate(const QByteArray& buf);

// Whole-buffer form: bytes 0..1 are AD DA and the last two bytes are the CRC of the rest.
bool adda_whole_buffer(const QByteArray& buf);

// Hex text to bytes. Leading/trailing white space is trimmed, then the text is read two
// characters at a time (a single digit followed by white space is one byte; an odd last
// digit is one byte), white space after each pair being dropped.
// An invalid pair is skipped and `valid` becomes false, so a caller can refuse to send.
struct HexText {
    QByteArray bytes;
    bool valid = true;
};
HexText hex_text_to_bytes(const QString& text);

// Hex rendering used by the traffic log: "{:02X} " per byte (ends in a space).
QString hex_with_spaces(const QByteArray& bytes);

// A register number as a model file writes it: one to four hexadecimal digits (either case)
// and nothing else (no blanks, sign or "0x"); nothing for any other text.
std::optional<std::uint16_t> register_number(const QString& text);

}  // namespace frames

namespace frames {
// Escaped byte text: 0x20..0x7E as ASCII with the backslash doubled; \t \n \r; every other
// byte as \x and two lower-case hex digits; a single quote gets a backslash in front of it
// when the bytes also hold a double quote.
QString escaped_byte_text(const QByteArray& bytes);
}  // namespace frames
