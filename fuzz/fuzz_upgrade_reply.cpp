// The upgrade page's replies: the AD DA locator, the bootloader reply recognisers and the reply
// step of the upgrade machine during an upgrade or a version query.
//
// Input: flags (bit 0: a version query instead of an upgrade, bit 1: speed change ticked,
// bit 2: resume), the packet size entry, the image size, then events: an even byte is a cycle,
// an odd byte a received buffer whose length is the next byte. A located frame must lie inside
// its buffer where its header is, the first header of the buffer; a frame the program builds
// must be found again behind noise; the packets of an image must carry the image.
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/upgrade_frames.h"
#include "fuzz/fuzz_support.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_process.h"
#include "pages/upgrade/upgrade_record.h"

namespace uf = upgrade_frames;

namespace {

// Made once at start-up and reused for every input. As a global it is destroyed when the process
// exits, which is when the folder is removed.
std::unique_ptr<QTemporaryDir> folder;
constexpr int kPacketSizes[4] = {1, 16, 128, 1024};

// Spells one reply event as the loop below reads it: an odd kind byte, a length byte, then the
// bytes. The length has a single byte, so a buffer here can hold at most 255.
QByteArray buffer_event(const QByteArray& bytes) {
    QByteArray out;
    out.append('\x01');
    out.append(static_cast<char>(bytes.size()));
    return out + bytes;
}

// The payload is 00 01, the packet number, the packet count and the status, so packet_answer(1, 2,
// 0) carries 00 01 00 01 00 02 00.
QByteArray packet_answer(int number, int count, int status) {
    QByteArray payload = fuzz::hex("0001");
    frames::put_be16(payload, number);
    frames::put_be16(payload, count);
    payload.append(static_cast<char>(status));
    return frames::adda_frame(0xFF, 0x82, payload);
}

QByteArray handshake_answer(int status) {
    return frames::adda_frame(0xFF, 0x81, fuzz::hex("0001 0000") + QByteArray(1, char(status)));
}

// The first seeds exercise the locator, the later ones walk the process through cycles and
// answers.
std::vector<QByteArray> seeds() {
    using fuzz::hex;
    // Eleven bytes, one short of the 12 that check_located demands of a buffer with a located
    // frame. Alone it must be reported as not found; with one byte appended it can be found.
    const QByteArray f11 = hex("AD DA 00 0B FF 01 32 04 10 91 14");
    const QByteArray f9 = frames::adda_frame(0x01, 0x30, QByteArray());
    const QByteArray f13 = frames::adda_frame(0xFF, 0x05, hex("00 08"));
    QByteArray bad11 = f11;
    // Byte 9 is the first of the two checksum bytes. In bad11 + f11 the first header therefore
    // fails, and the good frame behind it must not be returned.
    bad11[9] = static_cast<char>(0x00);
    // The explicit length is needed because a plain literal would end at its zero byte.
    const QByteArray cycle("\x00", 1);
    const QByteArray upgrade("\x00\x01\x20", 3);  // 16-byte packets, 32-byte image: 2 packets
    const QByteArray version = frames::adda_frame(0xFF, 0x84, QByteArray(23, 'v') + "V1.0.0");
    return {
        upgrade + buffer_event(f11),
        upgrade + buffer_event(f11 + hex("00")),
        upgrade + buffer_event(f9 + hex("01 02 03")),
        upgrade + buffer_event(hex("00 13 7F") + f11),
        upgrade + buffer_event(hex("AD") + f11),
        upgrade + buffer_event(hex("55") + f13 + hex("AD DA")),
        upgrade + buffer_event(bad11 + f11),
        upgrade + buffer_event(hex("AD DA 00 08 FF 01 32 04 00 00 00 00")),
        upgrade + buffer_event(f13.left(12)),
        upgrade + cycle + buffer_event(handshake_answer(0)) + cycle +
            buffer_event(packet_answer(1, 2, 0)) + cycle + buffer_event(packet_answer(2, 2, 0)),
        upgrade + cycle + buffer_event(handshake_answer(3)),
        upgrade + cycle + buffer_event(handshake_answer(0)) + cycle +
            buffer_event(packet_answer(2, 2, 5)) + cycle + buffer_event(packet_answer(9, 2, 5)),
        QByteArray("\x02\x01\x20", 3) + cycle + buffer_event(handshake_answer(0)) + cycle +
            buffer_event(frames::adda_frame(0xFF, 0x85, hex("00 08"))) + cycle +
            buffer_event(frames::adda_frame(0xFF, 0x86, hex("04 80"))),
        QByteArray("\x01\x01\x20", 3) + cycle + buffer_event(version),
        QByteArray("\x01\x01\x20", 3) + cycle + buffer_event(frames::adda_frame(0xFF, 0x84, "x")),
    };
}

// Finds the first header independently of the locator and holds the result to it. For 00 13 7F
// followed by an 11-byte frame, p is 3 and 3 + 11 just fits the 14 bytes.
void check_located(const QByteArray& buf) {
    const QByteArray frame = frames::adda_locate(buf);
    const int p = buf.indexOf(QByteArray("\xAD\xDA", 2));
    if (frame.isEmpty()) {
        // No frame located must also mean no command read, which read_reply reports as -1.
        FUZZ_EXPECT(uf::read_reply(buf).command == -1);
        return;
    }
    FUZZ_EXPECT(buf.size() >= 12 && p >= 0 && p <= buf.size() - 5);
    FUZZ_EXPECT(frame.size() >= 9 && p + frame.size() <= buf.size());
    FUZZ_EXPECT(buf.mid(p, frame.size()) == frame);
    FUZZ_EXPECT(frames::be16(frame, 2) == frame.size() && frames::crc_ok_at_end(frame));
    const uf::Reply r = uf::read_reply(buf);
    FUZZ_EXPECT(r.command == frames::at(frame, 6) && r.length == frame.size());
    FUZZ_EXPECT(r.version.size() <= frame.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Ends the process when seeds are asked for, so the scratch folder is made only for a real
    // run.
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    folder = fuzz::scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int flags = in.byte();
    const int packet_size = kPacketSizes[in.byte() & 3];
    const int image_size = in.byte();

    // The step 13 is odd and the image has at most 255 bytes, so no byte value repeats. A lost,
    // doubled or swapped packet therefore changes the joined bytes.
    QByteArray image;
    for (int i = 0; i < image_size; ++i)
        image.append(static_cast<char>((i * 13 + 7) & 0xFF));

    // The packets of the image carry the image, each a whole frame.
    const QList<QByteArray> packets = uf::cut_image(image, packet_size, flags);
    QByteArray carried;
    for (int i = 0; i < packets.size(); ++i) {
        const QByteArray frame = uf::packet_frame(packets, packets.size(), i);
        FUZZ_EXPECT(frames::adda_whole_buffer(frame) && frames::adda_locate(frame) == frame);
        // The length field counts the whole frame, and packets are numbered from 1 while the index
        // starts at 0.
        FUZZ_EXPECT(frames::be16(frame, 2) == frame.size() && frames::be16(frame, 9) == i + 1 &&
                    frames::be16(frame, 11) == packets.size());
        // Thirteen bytes precede the data and two checksum bytes follow it, so a 31-byte frame
        // carries 16 bytes of image.
        carried += frame.mid(13, frame.size() - 15);
    }
    FUZZ_EXPECT(carried == image);

    // Declared before the process that is given both, so they outlive it. The loop below reads the
    // record to check the packet position.
    UpgradeRecord record;
    FirmwareImage files;
    UpgradeProcess process(record, files);
    UpgradeRequest page;
    page.packet_size = packet_size;
    page.connection_baud = 9600;
    page.address = 1;
    if ((flags & 2) != 0)
        page.speed = 115200;
    page.resume = (flags & 4) != 0;
    page.port_open = true;
    page.image = folder->filePath(QStringLiteral("fw.bin"));
    {
        // Truncating drops the tail of a longer image from an earlier input, and the inner scope
        // closes the file before the process starts. A failed write skips the input, as it says
        // nothing about the properties.
        QFile f(page.image);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size())
            return 0;
    }
    if (flags & 1)
        process.start_query(page);
    else
        process.start_upgrade(page);

    for (int events = 0; !in.empty() && events < 64; ++events) {
        const int kind = in.byte();
        UpgradeActions actions;
        if ((kind & 1) == 0) {
            actions = process.cycle();
        } else {
            // A length beyond the remaining input gives a shorter buffer, and zero gives an empty
            // one; both are still passed on.
            const QByteArray buf = in.take(in.byte());
            check_located(buf);
            actions = process.reply(buf);
            // Only a buffer with a readable frame may cause actions; noise must leave the process
            // silent.
            if (!actions.empty())
                FUZZ_EXPECT(uf::read_reply(buf).command >= 0);
        }
        for (const UpgradeAction& a : actions) {
            if (a.kind == UpgradeAction::Progress)
                FUZZ_EXPECT(a.value >= 0 && a.value <= 100);
            if (a.kind == UpgradeAction::Reopen || a.kind == UpgradeAction::Return)
                FUZZ_EXPECT(a.value > 0);
            if (a.kind == UpgradeAction::Send)
                FUZZ_EXPECT(frames::adda_whole_buffer(a.bytes));
        }
        FUZZ_EXPECT(process.progress() >= 0 && process.progress() <= 100);
        // A count of 0 leaves the index without an upper bound. With two packets it may be 0 or 1,
        // and must not reach 2 even after the last answer.
        FUZZ_EXPECT(record.packet_index >= 0 &&
                    (record.packet_count == 0 || record.packet_index < record.packet_count));
    }

    // A frame the program builds is found again behind noise that holds no header.
    QByteArray noise(reinterpret_cast<const char*>(data), static_cast<int>(size < 20 ? size : 20));
    // Without 0xAD no header can start in the noise or straddle its end: 55 AD DA becomes 55 00
    // DA. The payload and the tail stay as they are, since the frame's own header comes first.
    noise.replace(static_cast<char>(0xAD), '\0');
    const QByteArray payload =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size < 600 ? size : 600));
    const QByteArray frame = frames::adda_frame(static_cast<std::uint8_t>(flags), 0x84, payload);
    const QByteArray received =
        noise + frame +
        QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size < 8 ? size : 8));
    // Only an empty input falls short, leaving the bare 9-byte frame. One input byte already gives
    // 1 + 10 + 1 = 12.
    if (received.size() >= 12) {
        FUZZ_EXPECT(frames::adda_locate(received) == frame);
        const uf::Reply r = uf::read_reply(received);
        FUZZ_EXPECT(r.command == 0x84 && r.length == frame.size());
        // The version skips 16 payload bytes and stops 9 before the payload's end. A 35-byte frame
        // has 26 payload bytes and so a one-byte version; below that the length passed to mid()
        // would not be positive.
        if (frame.size() >= 35)
            FUZZ_EXPECT(r.version == payload.mid(16, payload.size() - 25));
    }
    return 0;
}
