// The distance page's replies: the five parsers the protocol box chooses between.
//
// Input: address (1 byte), custom layout (count as a signed byte, width, offset as a signed
// 32-bit number, byte order), then the reply. Every parser reads the same reply; each reading
// must agree with the bytes it came from, and the frames the simulated sensor builds from
// values taken out of the input must parse back to those values.
#include <cstdint>

#include "frames/byte_frames.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "fuzz/fuzz_support.h"
#include "sim/sensor_frames.h"

namespace df = distance_frames;

namespace {

QByteArray layout_bytes(int address, int count, int width, std::int32_t offset, bool low_first) {
    QByteArray out;
    out.append(static_cast<char>(address));
    out.append(static_cast<char>(count));
    out.append(static_cast<char>(width));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((static_cast<std::uint32_t>(offset) >> shift) & 0xFF));
    out.append(static_cast<char>(low_first ? 1 : 0));
    return out;
}

// The worked examples of the distance tests, each in this target's layout.
std::vector<QByteArray> seeds() {
    using fuzz::hex;
    const QByteArray plain = layout_bytes(1, 1, 16, 3, false);
    return {
        plain + hex("FF04D2D5"),
        plain + hex("FF04D2D5FF006463"),
        plain + hex("0004D2D6"),
        plain + hex("FFFFFFFD"),
        plain + hex("00FF04D2D5"),
        plain + hex("FF006400C8012C0190E9"),
        plain + hex("FF006400C8012C0190E9FF0000000000000000FF"),
        plain + hex("01030204D23AD9"),
        layout_bytes(1, 1, 16, 3, false) + frames::append_crc(hex("FF030204D2")),
        layout_bytes(5, 1, 16, 3, false) + frames::append_crc(hex("FF03020064")),
        plain + frames::append_crc(hex("01030704D2")) + hex("0000"),
        plain + frames::append_crc(hex("018302")),
        plain + hex("55AA010104D2D7"),
        layout_bytes(5, 1, 16, 3, false) + hex("55AA050104D2DB"),
        plain + hex("55AA010704D2DD"),
        plain + hex("55AA010101"),
        layout_bytes(1, 2, 16, 1, false) + hex("010304006400"),
        layout_bytes(1, 2, 16, 1, true) + hex("010304006400"),
        layout_bytes(1, 4, 8, 0, false) + hex("0A141E2800"),
        layout_bytes(1, 3, 8, 0, false) + hex("0A141E"),
        layout_bytes(1, 1, 16, 3, false) + hex("0103020FA0B9"),
        layout_bytes(1, 2, 16, 3, false) + frames::append_crc(hex("01030404D2162E")),
        layout_bytes(1, 5, 8, 0, false) + hex("0102030405060708"),
        layout_bytes(1, 1, 12, 0, false) + hex("0102030405"),
        layout_bytes(1, 1, 8, -1, false) + hex("0102030405"),
        layout_bytes(1, 4, 16, 2147483647, false) + hex("0102030405"),
    };
}

void expect_single(const df::Reading& r, int value) {
    FUZZ_EXPECT(r.has_value());
    FUZZ_EXPECT((*r)[0] == value && (*r)[1] == 0 && (*r)[2] == 0 && (*r)[3] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int address = in.byte();
    df::CustomLayout layout;
    layout.value_count = static_cast<std::int8_t>(in.byte());
    layout.value_bits = in.byte();
    layout.value_offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(in.be16()) << 16) |
                                                  static_cast<std::uint32_t>(in.be16()));
    layout.low_first = (in.byte() & 1) != 0;
    const QByteArray buf = in.rest();
    const int n = buf.size();

    // Modes 0 and 1: FF hi lo sum.
    if (const df::Reading r = df::distance_frame(buf)) {
        FUZZ_EXPECT(n >= 4 && frames::add8(buf, 0, 3) == frames::at(buf, 3));
        expect_single(r, frames::be16(buf, 1));
    }
    // Modes 4 and 5: four distances.
    if (const df::Reading r = df::four_distance_frame(buf)) {
        FUZZ_EXPECT(n >= 10 && frames::add8(buf, 0, 9) == frames::at(buf, 9));
        for (int i = 0; i < 4; ++i)
            FUZZ_EXPECT((*r)[i] == frames::be16(buf, 1 + 2 * i));
    }
    // Mode 2: the fixed Modbus form.
    if (const df::Reading r = df::monitor_reply(buf, address)) {
        FUZZ_EXPECT(n >= 7 && frames::at(buf, 1) == 0x03);
        FUZZ_EXPECT(frames::at(buf, 0) == 0xFF || frames::at(buf, 0) == address);
        expect_single(r, frames::be16(buf, 3));
    }
    // Mode 6: QXV.
    if (const df::Reading r = df::qxv_reply(buf, address)) {
        FUZZ_EXPECT(n >= 7 && frames::at(buf, 2) == address);
        expect_single(r, frames::be16(buf, 4));
    }
    // Mode 7: the user's layout.
    if (const df::Reading r = df::custom_reply(buf, layout)) {
        const int count = layout.value_count;
        const int width = layout.value_bits / 8;
        FUZZ_EXPECT(count >= 1 && count <= 4 && (width == 1 || width == 2));
        FUZZ_EXPECT(layout.value_offset >= 0 &&
                    static_cast<long long>(layout.value_offset) + count * width < n);
        for (int i = 0; i < 4; ++i) {
            const int v = (*r)[i];
            if (i >= count)
                FUZZ_EXPECT(v == 0);
            else
                FUZZ_EXPECT(v >= 0 && v <= (width == 1 ? 0xFF : 0xFFFF));
        }
    }

    // Frames the sensor side builds parse back to the values they carry.
    const int d1 = n >= 2 ? frames::be16(buf, 0) : n;
    const int d[4] = {d1, n >= 4 ? frames::be16(buf, 2) : 0, address, 0xFFFF - d1};
    expect_single(df::distance_frame(sim::distance_frame(d1)), d1);
    const df::Reading four = df::four_distance_frame(sim::four_distance_frame(d));
    FUZZ_EXPECT(four && (*four)[0] == d[0] && (*four)[1] == d[1] && (*four)[2] == d[2] &&
                (*four)[3] == d[3]);
    expect_single(df::qxv_reply(sim::qxv_reply(static_cast<std::uint8_t>(address), d1),
                                           address),
                  d1);
    // A frame followed by any bytes is still the frame.
    expect_single(df::distance_frame(sim::distance_frame(d1) + buf), d1);
    // The QXV query is never taken for a reply.
    FUZZ_EXPECT(!df::qxv_reply(df::qxv_query(address), address));
    return 0;
}
