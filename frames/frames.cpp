// Byte formats shared by every protocol. Everything here reads bytes that a sensor sent or
// text that a user typed, so every index is checked against the length before it is used.
#include "frames/frames.h"

#include <array>

#include "frames/byte_frames.h"

namespace frames {

namespace {

// Clamps [from, from + count) to the array; count < 0 means "to the end".
void clamp_range(const QByteArray& bytes, int& from, int& count) {
    // `from` is settled before `count`, whose limit depends on it. With 7 bytes, from 5 and count
    // 4 become 5 and 2. Comparing with size - from avoids the sum from + count, which could
    // overflow for a huge count.
    const int size = bytes.size();
    if (from < 0) {
        from = 0;
    }
    if (from > size) {
        from = size;
    }
    if (count < 0 || count > size - from) {
        count = size - from;
    }
}

// Holds the CRC effect of each possible byte, worked out bit by bit with the reflected Modbus
// polynomial 0xA001, so that crc16 needs one lookup per byte.
std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        std::uint16_t crc = static_cast<std::uint16_t>(n);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        }
        table[n] = crc;
    }
    return table;
}

// The CRC stored low byte first at `index`.
std::uint16_t crc_at(const QByteArray& bytes, int index) {
    // Does not check the length: callers must make sure that index + 1 is inside the buffer.
    return static_cast<std::uint16_t>(at(bytes, index) | (at(bytes, index + 1) << 8));
}

// A reply from 0xFF is accepted whatever address was asked for.
bool address_accepted(std::uint8_t byte, int address) {
    return byte == 0xFF || static_cast<int>(byte) == address;
}

// Returns 0 to 15, or -1 for anything that is not an ASCII hex digit; callers test the sign.
int hex_digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

}  // namespace

// Sum of the range modulo 256. A range outside the buffer is cut to fit instead of failing, and an
// empty one gives 0, so parsers must check the length themselves.
std::uint8_t add8(const QByteArray& bytes, int from, int count) {
    clamp_range(bytes, from, count);
    unsigned sum = 0;
    for (int i = from; i < from + count; ++i) {
        sum += at(bytes, i);
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::uint16_t crc16(const QByteArray& bytes, int from, int count) {
    // Built on the first call and shared by later ones; C++ makes this initialisation happen once
    // even with several threads.
    static const std::array<std::uint16_t, 256> table = make_crc_table();
    clamp_range(bytes, from, count);
    // Modbus starts from all ones, so an empty range returns 0xFFFF, not 0.
    std::uint16_t crc = 0xFFFF;
    for (int i = from; i < from + count; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ at(bytes, i)) & 0xFF]);
    }
    return crc;
}

// The CRC is taken before anything is appended, then added low byte first, the opposite of the
// other 16-bit fields. 01 03 00 00 00 01 has CRC 0A84 and ends in 84 0A.
QByteArray append_crc(QByteArray frame) {
    const std::uint16_t crc = crc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

bool crc_ok_at_end(const QByteArray& frame) {
    // At least one covered byte: two bytes alone are not a frame.
    const int n = frame.size();
    if (n < 3) {
        return false;
    }
    return crc16(frame, 0, n - 2) == crc_at(frame, n - 2);
}

QByteArray modbus_read_request(std::uint8_t slave, std::uint8_t function, std::uint16_t reg) {
    QByteArray frame;
    frame.append(static_cast<char>(slave));
    frame.append(static_cast<char>(function));
    put_be16(frame, reg);
    // The register count is fixed at one, which is why the reply checks expect a single 16-bit
    // value.
    put_be16(frame, 0x0001);
    return append_crc(frame);
}

QByteArray modbus_write_request(std::uint8_t slave, std::uint8_t function, std::uint16_t reg,
                                long long value) {
    QByteArray frame;
    frame.append(static_cast<char>(slave));
    frame.append(static_cast<char>(function));
    put_be16(frame, reg);
    // Keeps the low 16 bits. Going through unsigned makes this well defined for negative values:
    // -1 is sent as FF FF.
    put_be16(frame, static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFF));
    return append_crc(frame);
}

// Reads the reply at fixed places, so bytes after the seventh are ignored. 01 03 02 01 2C followed
// by its CRC gives 300.
RegisterValue modbus_check_fixed(const QByteArray& buf, int address) {
    RegisterValue result;
    if (buf.size() < 7 || !address_accepted(at(buf, 0), address) || at(buf, 1) != 0x03) {
        return result;
    }
    if (crc16(buf, 0, 5) != crc_at(buf, 5)) {
        return result;
    }
    result.ok = true;
    result.value = be16(buf, 3);
    return result;
}

// Unlike modbus_check_fixed, this measures from the end: the CRC must close the buffer and the
// value is the two bytes before it. In a 7-byte reply that is offset 3, the same place as in the
// fixed form. The function code is not compared.
RegisterValue modbus_check_end_read(const QByteArray& buf, int address) {
    RegisterValue result;
    const int n = buf.size();
    if (n < 7 || !crc_ok_at_end(buf) || !address_accepted(at(buf, 0), address)) {
        return result;
    }
    result.ok = true;
    result.value = be16(buf, n - 4);
    return result;
}

RegisterValue modbus_check_end_write(const QByteArray& buf, int address, std::uint16_t reg) {
    RegisterValue result;
    if (buf.size() < 7 || !crc_ok_at_end(buf) || !address_accepted(at(buf, 0), address)) {
        return result;
    }
    // A write is answered by an echo of function, register and value. Comparing the register keeps
    // the echo of a different write from being taken for this one.
    if (at(buf, 1) != 0x06 || be16(buf, 2) != reg) {
        return result;
    }
    result.ok = true;
    result.value = be16(buf, 4);
    return result;
}

QByteArray adda_frame(std::uint8_t address, std::uint8_t command, const QByteArray& payload) {
    QByteArray frame;
    // The 9 extra bytes are header 2, length 2, address, the constant 01, command and CRC 2. The
    // length field counts the whole frame, so a payload of 3 bytes gives 12.
    frame.reserve(payload.size() + 9);
    frame.append(static_cast<char>(0xAD));
    frame.append(static_cast<char>(0xDA));
    put_be16(frame, static_cast<std::uint16_t>(payload.size() + 9));
    frame.append(static_cast<char>(address));
    frame.append(static_cast<char>(0x01));
    frame.append(static_cast<char>(command));
    frame.append(payload);
    return append_crc(frame);
}

// Finds a frame that may have other bytes before or after it and returns a copy of just that
// frame, or an empty array when the length or CRC does not fit.
QByteArray adda_locate(const QByteArray& buf) {
    const int n = buf.size();
    if (n < 12) {
        return {};
    }
    // Only the first header is tried: a damaged frame hides any later one in the same reply.
    int p = -1;
    // Stopping at n - 5 keeps the length field, at i + 2 and i + 3, inside the buffer.
    for (int i = 0; i <= n - 5; ++i) {
        if (at(buf, i) == 0xAD && at(buf, i + 1) == 0xDA) {
            p = i;
            break;
        }
    }
    if (p < 0) {
        return {};
    }
    const int length = be16(buf, p + 2);
    // Must come before the CRC test: the length was sent by the sensor, and these limits keep both
    // CRC bytes inside the buffer. A header at offset 2 of 14 bytes allows at most 12.
    if (length < 9 || length > n - p) {
        return {};
    }
    if (crc16(buf, p, length - 2) != crc_at(buf, p + length - 2)) {
        return {};
    }
    return buf.mid(p, length);
}

// Stricter than adda_locate about position: the header must be at byte 0 and the CRC in the last
// two bytes. The length field is not compared.
bool adda_whole_buffer(const QByteArray& buf) {
    if (buf.size() < 4 || at(buf, 0) != 0xAD || at(buf, 1) != 0xDA) {
        return false;
    }
    return crc_ok_at_end(buf);
}

// Reads pairs of digits, with or without spaces between them; a digit standing alone is a byte of
// its own. "1 A2 3" gives 01 A2 03, and "123" gives 12 03. A bad pair clears `valid` but reading
// goes on, so callers must look at `valid` before using the bytes.
HexText hex_text_to_bytes(const QString& text) {
    HexText result;
    const QString t = text.trimmed();
    const int n = t.size();
    int i = 0;
    while (i < n) {
        const int high = hex_digit(t.at(i));
        // The end test comes first, so that t.at(i + 1) is not read past the text.
        const bool lone = (i + 1 >= n) || t.at(i + 1).isSpace();
        if (lone) {
            if (high >= 0) {
                result.bytes.append(static_cast<char>(high));
            } else {
                result.valid = false;
            }
        } else {
            const int low = hex_digit(t.at(i + 1));
            if (high >= 0 && low >= 0) {
                result.bytes.append(static_cast<char>(high * 16 + low));
            } else {
                result.valid = false;
            }
        }
        // After a lone digit the second step covers the space that follows it. At the end of the
        // text i may pass n, which both loops allow for.
        i += 2;
        while (i < n && t.at(i).isSpace()) {
            ++i;
        }
    }
    return result;
}

// Each byte takes three characters, the last one included, so 0A FF gives "0A FF " with a space at
// the end.
QString hex_with_spaces(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = at(bytes, i);
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0x0F]));
        out.append(QLatin1Char(' '));
    }
    return out;
}

QString escaped_byte_text(const QByteArray& bytes) {
    static const char digits[] = "0123456789abcdef";
    // A single quote is escaped only when the bytes also hold a double quote: it's stays as it is
    // on its own.
    const bool escape_single_quote = bytes.contains('"');
    QString out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = at(bytes, i);
        // The backslash is doubled, so a typed \n in the data (two characters) shows as \\n and
        // cannot be confused with a real line feed. The result is printable ASCII throughout,
        // whatever the input.
        if (b == '\\') {
            out.append(QLatin1String("\\\\"));
        } else if (b == '\'' && escape_single_quote) {
            out.append(QLatin1String("\\'"));
        } else if (b == '\t') {
            out.append(QLatin1String("\\t"));
        } else if (b == '\n') {
            out.append(QLatin1String("\\n"));
        } else if (b == '\r') {
            out.append(QLatin1String("\\r"));
        } else if (b >= 0x20 && b <= 0x7E) {
            out.append(QLatin1Char(static_cast<char>(b)));
        } else {
            out.append(QLatin1String("\\x"));
            out.append(QLatin1Char(digits[b >> 4]));
            out.append(QLatin1Char(digits[b & 0x0F]));
        }
    }
    return out;
}

std::optional<std::uint16_t> register_number(const QString& text) {
    // At most four digits means at most FFFF, so the sum below cannot overflow 16 bits.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    std::uint16_t number = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by one hex place: "1F4" goes through 1 and 31 to
        // 500.
        number = static_cast<std::uint16_t>(number * 16 + digit);
    }
    return number;
}

}  // namespace frames
