/*
 * Builds a bootloader's upgrade, speed and version requests and decodes its replies. cut_image
 * prepares the data packets once, without CRC, and packet_frame completes one each time it is to
 * be sent; the other requests get their envelope and CRC from frames::adda_frame. In the other
 * direction, read_reply locates a checked frame and picks its fields by command byte. Nothing is
 * stored here, so the caller holds the packet list and decides the order of sending.
 */
#include "frames/upgrade_frames.h"

#include <array>

#include "frames/byte_frames.h"
#include "frames/frames.h"

namespace upgrade_frames {

namespace {

// The index is the code, so the order must not change. An entry too few would compile and leave a
// 0 at the end.
constexpr std::array<int, kBaudCodes> kBauds = {9600,  9600,  14400, 19200,  38400,
                                                56000, 57600, 76800, 115200, 128000};

// Offset 7 of every upgrade request but the speed frames: 00 01.
void put_subcommand(QByteArray& payload) {
    frames::put_be16(payload, 1);
}

std::uint8_t low8(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

QStringList baud_table() {
    QStringList list;
    for (int baud : kBauds)
        list << QString::number(baud);
    return list;
}

int baud_for_code(int code) {
    return code >= 0 && code < kBaudCodes ? kBauds[static_cast<std::size_t>(code)] : 0;
}

// An unknown speed also gives 0, the code of 9600, so the result alone does not tell the two
// apart.
int first_code_of(int baud) {
    for (int code = 0; code < kBaudCodes; ++code)
        if (kBauds[static_cast<std::size_t>(code)] == baud)
            return code;
    return 0;
}

QString file_name_of(const QString& path) {
    // Without a "/" lastIndexOf gives -1, and adding 1 makes the cut start at 0: the whole text is
    // the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QList<QByteArray> cut_image(const QByteArray& image, int packet_size, int address) {
    QList<QByteArray> packets;
    if (packet_size < 1 || image.isEmpty())
        return packets;
    const int size = image.size();
    // Rounds up: 1000 bytes in packets of 256 make 3 full packets and one of 232, where mid()
    // stops at the end of the image.
    const int count = size / packet_size + (size % packet_size != 0 ? 1 : 0);
    packets.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QByteArray payload = image.mid(i * packet_size, packet_size);
        QByteArray packet;
        packet.reserve(payload.size() + 15);
        packet.append(static_cast<char>(0xAD));
        packet.append(static_cast<char>(0xDA));
        // The length already counts the two CRC bytes that packet_frame adds later: 13 header
        // bytes, payload, CRC. The 232-byte packet declares 247.
        frames::put_be16(packet, payload.size() + 15);
        packet.append(static_cast<char>(low8(address)));
        packet.append(static_cast<char>(0x01));
        packet.append(static_cast<char>(kData));
        put_subcommand(packet);
        frames::put_be16(packet, i + 1);
        frames::put_be16(packet, count);
        packet.append(payload);
        packets.append(packet);
    }
    return packets;
}

QByteArray packet_frame(const QList<QByteArray>& packets, int count, int index) {
    // `index` counts from 0 while the number inside the packet counts from 1. Both limits are
    // tested because `count` comes from the caller and may differ from the list's size.
    if (index < 0 || index >= count || index >= packets.size())
        return {};
    return frames::append_crc(packets.at(index));
}

QByteArray handshake_frame(const QString& path, int address, int packet_size, int packet_count,
                           int resume) {
    QByteArray payload;
    put_subcommand(payload);
    // The name carries no length, so its end can only be found by counting back over the five
    // payload bytes that follow it.
    payload.append(file_name_of(path).toUtf8());
    frames::put_be16(payload, packet_size);
    frames::put_be16(payload, packet_count);
    payload.append(static_cast<char>(low8(resume)));
    return frames::adda_frame(low8(address), kHandshake, payload);
}

QByteArray speed_by_code_frame(int code, int address) {
    QByteArray payload;
    payload.append('\0');
    payload.append(static_cast<char>(low8(code)));
    return frames::adda_frame(low8(address), kSpeedByCode, payload);
}

// The argument is already divided by 100: 115200 is passed as 1152 and read_reply multiplies it
// back.
QByteArray speed_by_value_frame(int speed_hundreds, int address) {
    QByteArray payload;
    frames::put_be16(payload, speed_hundreds);
    return frames::adda_frame(low8(address), kSpeedByValue, payload);
}

QByteArray version_query_frame(int address) {
    return frames::adda_frame(low8(address), kVersion, QByteArray());
}

Reply read_reply(const QByteArray& buffer) {
    Reply reply;
    const QByteArray frame = frames::adda_locate(buffer);
    if (frame.isEmpty())
        return reply;
    const int n = frame.size();
    reply.command = frames::at(frame, 6);
    reply.length = n;
    switch (reply.command) {
        case kHandshake | 0x80:
            if (n >= 12)
                reply.status = frames::at(frame, 11);
            break;
        case kData | 0x80:
            if (n >= 14) {
                reply.packet_number = frames::be16(frame, 9);
                reply.status = frames::at(frame, 13);
            }
            break;
        case kVersion | 0x80:
            // The version lies between 23 leading and 11 trailing bytes, CRC included: a 40-byte
            // frame gives 6 bytes, offsets 23 to 28.
            if (n >= 35)
                reply.version = frame.mid(23, n - 34);
            break;
        case kSpeedByCode | 0x80:
            reply.new_baud = baud_for_code(frames::at(frame, 8));
            break;
        case kSpeedByValue | 0x80:
            reply.new_baud = frames::be16(frame, 7) * 100;  // 0 when it names no speed
            break;
        // An unlisted command still reports its code and length; the other fields keep their
        // defaults.
        default:
            break;
    }
    return reply;
}

}  // namespace upgrade_frames
