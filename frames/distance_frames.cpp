/*
 * Turns reply bytes into up to four distances and builds the QXV query. read_reply picks the
 * parser for a protocol mode, and each parser checks length and checksum, or the layout for custom
 * replies, before it takes a value. The functions keep no state, so calls may come in any order.
 */
#include "frames/distance_frames.h"

#include <algorithm>
#include <cstdint>

#include "frames/byte_frames.h"
#include "frames/frames.h"

namespace distance_frames {

namespace {

// A single distance fills the first display and sets the other three to 0.
Reading one(int distance) {
    return std::array<int, 4>{distance, 0, 0, 0};
}

}  // namespace

Reading distance_frame(const QByteArray& buf) {
    // The length test comes first because the reads after it do not check bounds. FF 01 2C 2C
    // passes, since FF + 01 + 2C is 12C and its low byte is 2C, and reads 300.
    if (buf.size() < 4 || frames::add8(buf, 0, 3) != frames::at(buf, 3))
        return std::nullopt;
    return one(frames::be16(buf, 1));
}

Reading four_distance_frame(const QByteArray& buf) {
    if (buf.size() < 10 || frames::add8(buf, 0, 9) != frames::at(buf, 9))
        return std::nullopt;
    return std::array<int, 4>{frames::be16(buf, 1), frames::be16(buf, 3), frames::be16(buf, 5),
                              frames::be16(buf, 7)};
}

Reading monitor_reply(const QByteArray& buf, int address) {
    const frames::RegisterValue value = frames::modbus_check_fixed(buf, address);
    if (!value.ok)
        return std::nullopt;
    return one(value.value);
}

Reading qxv_reply(const QByteArray& buf, int address) {
    if (buf.size() < 7 || frames::at(buf, 0) != 0x55 || frames::at(buf, 1) != 0xAA)
        return std::nullopt;
    // With address 1, 55 AA 01 00 03 E8 EB passes: the first six bytes add up to 1EB. The distance
    // is 03E8, or 1000.
    if (frames::at(buf, 2) != address || frames::add8(buf, 0, 6) != frames::at(buf, 6))
        return std::nullopt;
    return one(frames::be16(buf, 4));
}

Reading custom_reply(const QByteArray& buf, const CustomLayout& layout) {
    const int count = layout.value_count;
    // Checked before any arithmetic; a count of at most 4 also keeps the loop inside `values`.
    if (count < 1 || count > 4 || layout.value_offset < 0)
        return std::nullopt;
    if (layout.value_bits != 8 && layout.value_bits != 16)
        return std::nullopt;
    const int width = layout.value_bits / 8;
    // 64-bit so that a huge start offset cannot overflow the length test.
    const long long needed = static_cast<long long>(layout.value_offset) + count * width;
    // Equality is refused too, so at least one byte must follow the values. The default layout
    // needs 3 + 1 x 2 = 5 and accepts replies from 6 bytes up.
    if (static_cast<long long>(buf.size()) <= needed)
        return std::nullopt;
    std::array<int, 4> values{0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const int pos = layout.value_offset + i * width;
        if (width == 1) {
            values[i] = frames::at(buf, pos);
        } else if (layout.low_first) {
            values[i] = frames::at(buf, pos) | (frames::at(buf, pos + 1) << 8);
        } else {
            values[i] = frames::be16(buf, pos);
        }
    }
    return values;
}

QByteArray qxv_query(int address) {
    QByteArray query;
    query.append(static_cast<char>(0x55));
    query.append(static_cast<char>(0xAA));
    query.append(static_cast<char>(address & 0xFF));
    query.append(static_cast<char>(0x01));
    // The sum covers the four bytes appended so far: for address 1, 55 + AA + 01 + 01 is 101, sent
    // as 01.
    query.append(static_cast<char>(frames::add8(query)));
    return query;
}

QStringList byte_order_keys() {
    return {QStringLiteral("高位在前"), QStringLiteral("低位在前")};
}

Reading read_reply(int mode, const QByteArray& reply, int monitor_address, int qxv_address,
                   const CustomLayout& layout) {
    // Mode 3 has no case and gives no reading.
    switch (mode) {
        case 0:
        case 1:
            return distance_frame(reply);
        case 2:
            return monitor_reply(reply, monitor_address);
        case 4:
        case 5:
            return four_distance_frame(reply);
        case 6:
            return qxv_reply(reply, qxv_address);
        case 7:
            return custom_reply(reply, layout);
        default:
            return std::nullopt;
    }
}

}  // namespace distance_frames
