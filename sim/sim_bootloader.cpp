/*
 * Plays the device side of a firmware upgrade: it takes request frames and builds the answers,
 * while the caller does the sending. An accepted handshake fixes the name, packet size and packet
 * count, and the packets that follow are checked against them and stored by number. next_ is the
 * packet wanted next, and packets 1 to next_ - 1 are held without gaps; resuming, completion, the
 * image and the statistics rest on that. Each Answer carries the reply, empty for silence, and may
 * also ask for a new speed or a dropped line, or report the transfer as done.
 */
#include "sim/sim_bootloader.h"

#include <QCryptographicHash>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/upgrade_frames.h"

namespace sim {

namespace {

// Status bytes of the handshake and packet answers.
constexpr std::uint8_t kAccepted = 0x00;
constexpr std::uint8_t kNotInUpgradeMode = 0x01;
constexpr std::uint8_t kWrongPacket = 0x05;  // also names the packet it wants
constexpr std::uint8_t kFileTooSmall = 0x11;
constexpr std::uint8_t kWrongPacketSize = 0x12;
constexpr std::uint8_t kWrongFileName = 0x1F;

// 0x81: 00 01, packet count, status at offset 11.
QByteArray handshake_reply(std::uint8_t address, int count, std::uint8_t status) {
    // The payload starts at offset 7 of the frame, so the status, its fifth byte, lands at offset
    // 11.
    QByteArray payload;
    frames::put_be16(payload, 1);
    frames::put_be16(payload, count);
    payload.append(static_cast<char>(status));
    return frames::adda_frame(address, 0x81, payload);
}

// 0x82: 00 01, packet number at 9, packet count at 11, status at 13.
QByteArray packet_reply(std::uint8_t address, int number, int count, std::uint8_t status) {
    QByteArray payload;
    frames::put_be16(payload, 1);
    frames::put_be16(payload, number);
    frames::put_be16(payload, count);
    payload.append(static_cast<char>(status));
    return frames::adda_frame(address, 0x82, payload);
}

}  // namespace

SimBootloader::Answer SimBootloader::handshake(const QByteArray& frame, const SimFaults& faults) {
    Answer answer;
    const std::uint8_t address = frames::at(frame, 4);
    // Counted before any check, so refused handshakes are included.
    ++handshakes_;
    if (frame.size() < 16) {
        answer.reply = handshake_reply(address, 0, kWrongFileName);
        return answer;
    }
    // Sixteen bytes are fixed: 9 before the name, 5 for size, count and resume flag, and 2 of CRC.
    // A 21-byte frame thus has a 5-byte name, the size at offset 14, the count at 16 and the flag
    // at 18.
    const int name_length = frame.size() - 16;
    const QByteArray name = frame.mid(9, name_length);
    const int size = frames::be16(frame, 9 + name_length);
    const int count = frames::be16(frame, 11 + name_length);
    const bool resume = frames::at(frame, 13 + name_length) == 1;

    // The first match wins, and a configured fault comes before the real checks. A refusal returns
    // before any transfer state changes, so a transfer under way survives it.
    std::uint8_t status = kAccepted;
    if (faults.refuse_handshake != 0) {
        status = static_cast<std::uint8_t>(faults.refuse_handshake);
    } else if (name.isEmpty()) {
        status = kWrongFileName;
    } else if (size != 128 && size != 256 && size != 512 && size != 1024) {
        status = kWrongPacketSize;
    } else if (count == 0) {
        status = kFileTooSmall;
    }
    answer.reply = handshake_reply(address, count, status);
    if (status != kAccepted) {
        return answer;
    }

    // A finished image doesn't count as the same one, so sending it again starts from packet 1
    // even with the resume flag.
    const bool same_image =
        active_ && name == name_ && size == packet_size_ && count == packet_count_ && !complete_;
    if (resume && same_image && next_ > 1) {
        // Keep what it holds; the first packet of the new transfer learns where to go on.
        resume_pending_ = true;
    } else {
        packets_.clear();
        next_ = 1;
        resume_pending_ = false;
        complete_ = false;
    }
    active_ = true;
    name_ = name;
    packet_size_ = size;
    packet_count_ = count;
    return answer;
}

SimBootloader::Answer SimBootloader::packet(const QByteArray& frame, const SimFaults& faults) {
    Answer answer;
    const std::uint8_t address = frames::at(frame, 4);
    // The packet data lies between 13 leading bytes and 2 of CRC; a shorter frame gets no reply.
    if (frame.size() < 15) {
        return answer;
    }
    const int number = frames::be16(frame, 9);
    const int count = frames::be16(frame, 11);
    const QByteArray payload = frame.mid(13, frame.size() - 15);

    if (!active_) {
        answer.reply = packet_reply(address, number, count, kNotInUpgradeMode);
        return answer;
    }
    // Every packet but the last carries a full packet; the last one at most that.
    const bool length_ok =
        !payload.isEmpty() &&
        (number < packet_count_ ? payload.size() == packet_size_ : payload.size() <= packet_size_);
    if (number < 1 || number > packet_count_ || count != packet_count_ || !length_ok) {
        answer.reply = packet_reply(address, next_, packet_count_, kWrongPacket);
        return answer;
    }
    // Refused before anything is stored, so next_ stays put and the same packet can be sent again.
    if (faults.refuse_packet != 0 &&
        (faults.refuse_packet_number == 0 || faults.refuse_packet_number == number)) {
        answer.reply =
            packet_reply(address, number, count, static_cast<std::uint8_t>(faults.refuse_packet));
        return answer;
    }
    // With packets 1 to 4 held, packet 1 is answered with "wrong packet, want 5". This happens
    // once per resume: the flag is then clear, and another packet 1 is taken as a repeat.
    if (resume_pending_ && number == 1 && next_ > 1) {
        resume_pending_ = false;
        answer.reply = packet_reply(address, next_, packet_count_, kWrongPacket);
        return answer;
    }
    resume_pending_ = false;
    // A packet beyond next_ would leave a gap, so it is not stored and the reply names the missing
    // one.
    if (number > next_) {
        answer.reply = packet_reply(address, next_, packet_count_, kWrongPacket);
        return answer;
    }
    // The packet it wants next, or a repeat of one it has (its answer was lost).
    packets_[number] = payload;
    // A repeat overwrites its stored copy but must not advance next_, or the count would run past
    // the packets held.
    if (number == next_) {
        ++next_;
    }
    answer.reply = packet_reply(address, number, count, kAccepted);
    // complete_ makes transfer_done fire once; a repeat of the last packet is accepted without
    // reporting it again.
    if (number == packet_count_ && next_ > packet_count_ && !complete_) {
        complete_ = true;
        answer.transfer_done = true;
    }
    if (faults.drop_after_packet != 0 && number == faults.drop_after_packet) {
        answer.drop_line = true;
    }
    return answer;
}

SimBootloader::Answer SimBootloader::version(const QByteArray& frame,
                                             const QByteArray& text) const {
    // 16 bytes of identity, the text from offset 23, then nine bytes (build date and a
    // zero) before the CRC: 34 + text length bytes in all.
    QByteArray payload("BOOTLOADER");
    payload.append(QByteArray(16 - payload.size(), '\0'));
    payload.append(text);
    payload.append("20240601");
    payload.append('\0');
    Answer answer;
    answer.reply = frames::adda_frame(frames::at(frame, 4), 0x84, payload);
    return answer;
}

SimBootloader::Answer SimBootloader::speed_by_code(const QByteArray& frame) const {
    Answer answer;
    if (frame.size() < 11) {
        return answer;
    }
    const int code = frames::at(frame, 8);
    // A result of 0 means the code has no speed, and the request gets no reply.
    const int baud = upgrade_frames::baud_for_code(code);
    if (baud == 0) {
        return answer;
    }
    // One spare byte: the program's locator ignores a buffer shorter than 12 bytes.
    QByteArray payload;
    payload.append('\0');
    payload.append(static_cast<char>(code));
    payload.append('\0');
    answer.reply = frames::adda_frame(frames::at(frame, 4), 0x85, payload);
    // The speed is only reported in the answer; nothing here stores or applies it.
    answer.new_baud = baud;
    return answer;
}

SimBootloader::Answer SimBootloader::speed_by_value(const QByteArray& frame) const {
    Answer answer;
    if (frame.size() < 11) {
        return answer;
    }
    const int hundreds = frames::be16(frame, 7);
    if (hundreds < 3 || hundreds > 40000) {  // 300 baud to 4 Mbaud
        return answer;
    }
    QByteArray payload;
    frames::put_be16(payload, hundreds);
    payload.append('\0');  // spare byte, as above
    answer.reply = frames::adda_frame(frames::at(frame, 4), 0x86, payload);
    // The value counts hundreds of baud, so 1152 gives 115200.
    answer.new_baud = hundreds * 100;
    return answer;
}

// Joins the packets in number order up to next_ - 1, so an unfinished transfer gives the part
// received so far.
QByteArray SimBootloader::image() const {
    QByteArray result;
    for (int number = 1; number < next_; ++number) {
        const auto it = packets_.find(number);
        if (it == packets_.end()) {
            break;
        }
        result.append(it->second);
    }
    return result;
}

void SimBootloader::fill_stats(SimStats& stats) const {
    stats.handshakes = handshakes_;
    stats.image_name = QString::fromUtf8(name_);
    stats.image_packet_size = packet_size_;
    stats.image_packet_count = packet_count_;
    // Counts distinct packets held in sequence, so repeats don't raise it.
    stats.packets_received = next_ - 1;
    stats.image_complete = complete_;
    // The image is rebuilt and hashed on every call, finished or not, so the size and SHA-256
    // describe the bytes held now.
    stats.image = image();
    stats.image_size = stats.image.size();
    stats.image_sha256 = QString::fromLatin1(
        QCryptographicHash::hash(stats.image, QCryptographicHash::Sha256).toHex());
}

}  // namespace sim
