// The simulated sensor's side of the line: its engine hearing bytes, framing them into
// requests by the quiet gap or the bootloader's length field, and answering every protocol.
//
// Input: configuration flags (bit 0: four channels, 1: single-wire echo, 2: a custom trigger,
// 3: prompt Modbus slave, 4: paced input, 5: auto-transmitted distances, 6-7: the speed the
// program sends at), then events: an odd byte is a burst of bytes (its length the next byte)
// heard after a pause of (byte >> 1) tenths of a millisecond; an even byte lets time run to
// the engine's next deadline. Every answer must leave after what it answers, at a speed of the
// table, and time must never run backwards for the engine.
#include <cmath>
#include <cstdint>

#include "frames/frames.h"
#include "frames/parameter_frames.h"
#include "frames/upgrade_frames.h"
#include "frames/wave_decode.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_engine.h"

namespace {

constexpr int kLineBauds[4] = {0, 9600, 115200, 4800};

QByteArray burst(const QByteArray& bytes, int pause_tenths = 0) {
    QByteArray out;
    out.append(static_cast<char>(1 | (pause_tenths << 1)));
    out.append(static_cast<char>(bytes.size()));
    return out + bytes;
}

// Every request the program sends, as the frame tests spell them.
std::vector<QByteArray> seeds() {
    using fuzz::hex;
    const QByteArray run("\x00", 1);
    const QList<QByteArray> packets = upgrade_frames::cut_image(QByteArray(40, 'x'), 32, 1);
    return {
        QByteArray(1, '\x00') + burst(hex("FF")) + run,
        QByteArray(1, '\x01') + burst(hex("FF FF FF")) + run,
        QByteArray(1, '\x00') + burst(frames::modbus_read_request(1, 3, 0x0100)) + run,
        QByteArray(1, '\x08') + burst(frames::modbus_read_request(0xFF, 3, 0x0101)) + run,
        QByteArray(1, '\x00') + burst(frames::modbus_write_request(1, 6, 0x0200, 1234)) + run,
        QByteArray(1, '\x02') + burst(hex("55 AA 01 01 01")) + run,
        QByteArray(1, '\x00') + burst(hex("FB 05 03 E8 EB")) + run + burst(hex("FB 06 00 01 02")) +
            run,
        QByteArray(1, '\x00') + burst(parameter_frames::select_automatically()) + run +
            burst(parameter_frames::query_frequency()) + run,
        QByteArray(1, '\x00') + burst(wave_decode::info_request(0xFF)) + run +
            burst(wave_decode::wave_request(0xFF, 1640, 1, 64)) + run,
        QByteArray(1, '\x04') + burst(frames::modbus_read_request(1, 3, 0x0101)) + run,
        QByteArray(1, '\x10') + burst(upgrade_frames::version_query_frame(1)) + run,
        QByteArray(1, '\x00') +
            burst(upgrade_frames::handshake_frame("/tmp/fw.bin", 1, 32, 2, 0)) + run +
            burst(upgrade_frames::packet_frame(packets, 2, 0)) + run +
            burst(upgrade_frames::packet_frame(packets, 2, 1)) + run,
        QByteArray(1, '\x00') + burst(upgrade_frames::speed_by_code_frame(8, 1)) + run +
            burst(upgrade_frames::speed_by_value_frame(1152, 1)) + run,
        QByteArray(1, '\x40') + burst(frames::modbus_read_request(1, 3, 0x0100)) + run,
        QByteArray(1, '\x20') + run + run + burst(hex("00 FF 01 03"), 3) + run,
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int flags = in.byte();
    sim::SimConfig config;
    config.four_channel = (flags & 1) != 0;
    config.single_wire_echo = (flags & 2) != 0;
    if (flags & 4)
        config.custom_trigger = fuzz::hex("01 03 01 01 00 01");
    config.modbus_prompt = (flags & 8) != 0;
    config.pace_input = (flags & 16) != 0;
    if (flags & 32)
        config.auto_transmit = sim::AutoTransmit::Distance;
    const int line_baud = kLineBauds[(flags >> 6) & 3];
    sim::SimEngine engine(config);

    double t = 0.0;
    auto check = [&t](const std::vector<sim::SimOutput>& out) {
        for (const sim::SimOutput& o : out) {
            FUZZ_EXPECT(!o.bytes.isEmpty());
            FUZZ_EXPECT(o.baud > 0 && std::isfinite(o.start) && o.start >= t - 1e-9);
        }
    };
    for (int events = 0; !in.empty() && events < 64; ++events) {
        const int kind = in.byte();
        if (kind & 1) {
            t += (kind >> 1) * 1e-4;
            const QByteArray bytes = in.take(in.byte());
            check(engine.feed(t, bytes, line_baud));
        } else {
            const double next = engine.next_deadline();
            if (!std::isfinite(next))
                continue;
            FUZZ_EXPECT(next >= 0.0);
            if (next > t)
                t = next;
            check(engine.tick(t));
        }
        FUZZ_EXPECT(engine.current_baud() > 0 && engine.frame_gap() > 0.0);
    }
    // Whatever was heard is answered once the line stays quiet.
    t += 1.0;
    check(engine.tick(t));
    const sim::SimStats stats = engine.stats();
    FUZZ_EXPECT(stats.requests >= 0 && stats.unanswered <= stats.requests);
    return 0;
}
