// Everything here reads bytes that a sensor sent; every offset is checked against the frame's
// length before it is read.
#include "frames/wave_decode.h"

#include "frames/byte_frames.h"
#include "frames/frames.h"

namespace wave_decode {

using frames::at;
using frames::be16;

QByteArray info_request(std::uint8_t address) {
    return frames::adda_frame(address, kInfoCommand, QByteArray());
}

QByteArray wave_request(std::uint8_t address, int display_mode, int install_mode, int count) {
    QByteArray payload;
    // The append order fixes the field offsets: count at 7, fixed word at 9, mode at 11, install
    // byte at 13. These eight bytes and the CRC bring the frame to 17.
    frames::put_be16(payload, count);
    frames::put_be16(payload, kWaveRequestFixed);
    frames::put_be16(payload, display_mode);
    payload.append(static_cast<char>(install_mode ? 1 : 0));
    payload.append('\0');
    return frames::adda_frame(address, kWaveCommand, payload);
}

Figure scale(int raw, int type_high) {
    switch (type_high) {
        case 1:
            return {raw * 4.0, false};
        case 2:
        case 3:
        case 4:
            // A quarter of a 16-bit number is exact in a double.
            return {raw / 4.0, true};
        default:
            return {static_cast<double>(raw), false};
    }
}

std::optional<InfoRecord> info_record(const QByteArray& frame) {
    // The length is tested first, so offset 6 is read only in a frame that holds it. The last word
    // below takes bytes 81 and 82, hence the minimum of 83.
    if (frame.size() < kInfoMinLength || at(frame, 6) != kInfoReply)
        return std::nullopt;
    InfoRecord r;
    r.text = frame.mid(7, 16);
    r.type_high = at(frame, 23);
    r.type_low = at(frame, 24);
    r.model = frame.mid(25, 16);
    r.firmware = frame.mid(41, 24);
    r.hardware = frame.mid(65, 8);
    r.processed = be16(frame, 73);
    r.realtime = be16(frame, 75);
    r.temperature = be16(frame, 77);
    r.value9 = be16(frame, 79);
    r.value10 = be16(frame, 81);
    return r;
}

std::optional<WaveReply> wave_reply(const QByteArray& frame, int type_high, int type_low) {
    const int n = frame.size();
    if (n < kWaveMinLength || at(frame, 6) != kWaveReply)
        return std::nullopt;
    WaveReply r;
    // Never negative after the length check: 40 bytes give no samples, 45 give five, at offsets 37
    // to 41.
    const int count = n - kWaveMinLength;
    r.samples.reserve(count);
    for (int i = 0; i < count; ++i)
        r.samples.append(at(frame, kSamplesAt + i));

    auto whole = [](int v) { return Figure{static_cast<double>(v), false}; };
    FiguresRecord& f = r.figures;
    // Words 0 to 6 fill bytes 7 to 20, two single bytes follow, and words 9 to 15 fill 23 to 36,
    // ending just before the samples.
    for (int item = 0; item <= 6; ++item)
        f[static_cast<std::size_t>(item)] = whole(be16(frame, 7 + 2 * item));
    f[7] = whole(at(frame, 21));
    f[8] = whole(at(frame, 22));
    for (int item = 9; item <= 15; ++item)
        f[static_cast<std::size_t>(item)] = whole(be16(frame, 23 + 2 * (item - 9)));
    f[16] = whole(count);

    // These items still hold whole raw numbers, so the cast back to int loses nothing. With
    // type_high 2, raw 1001 becomes 250.25. Scaling an item twice would corrupt it, so item 5
    // stays out of this list.
    for (std::size_t item : {2u, 9u, 10u, 11u, 12u, 13u})
        f[item] = scale(static_cast<int>(f[item].value), type_high);
    if (type_low == 1)
        f[5] = scale(static_cast<int>(f[5].value), type_high);
    return r;
}

QVector<double> sample_indices(int count) {
    QVector<double> x;
    // A negative count reserves nothing and skips the loop, giving an empty vector.
    x.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i)
        x.append(i);
    return x;
}

void register_record_types() {
    // Queued connections look types up by name, so the namespace is part of the string.
    qRegisterMetaType<FiguresRecord>("wave_decode::FiguresRecord");
    qRegisterMetaType<InfoRecord>("wave_decode::InfoRecord");
}

}  // namespace wave_decode
