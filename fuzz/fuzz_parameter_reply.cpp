// The parameter page's replies: the switch-output and frequency reply checks, and the page's
// machine taking cycles and replies while a setting or a frequency operation runs.
//
// Input: the operation (0 threshold, 1 polarity, 2 to 5 frequency modes 1 to 4; bit 3: the
// threshold field holds no number), the divider, then events: an even byte is a cycle, an odd
// byte is a reply whose length is the next byte. Each reply is also checked against the bytes
// it came from, and the replies the simulated sensor builds from the input's bytes must parse
// back to the values they carry. The threshold field's rule reads the whole input as text.
#include <cstdint>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/parameter_frames.h"
#include "fuzz/fuzz_support.h"
#include "link/notifying_flag.h"
#include "pages/parameters/parameter_machine.h"
#include "sim/sensor_frames.h"

namespace pf = parameter_frames;

namespace {

// A reply event in the input's layout.
QByteArray reply_event(const QByteArray& bytes) {
    QByteArray out;
    out.append('\x01');
    out.append(static_cast<char>(bytes.size()));
    return out + bytes;
}

std::vector<QByteArray> seeds() {
    using fuzz::hex;
    const QByteArray good = sim::frequency_reply(3, 1, 1, 0, 282);
    QByteArray noise_first = QByteArray(1, '\x00') + good;
    const QByteArray cycle("\x00", 1);
    return {
        QByteArray("\x00\x10", 2) + cycle + reply_event(hex("FB 85 03 E8 00 6B")),
        QByteArray("\x01\x10", 2) + cycle + reply_event(hex("FB 86 00 05 01 87")),
        QByteArray("\x00\x10", 2) + reply_event(hex("FB 85 03 E8 00 6B 12 34")),
        QByteArray("\x08\x10", 2) + cycle + reply_event(hex("FB 85 03 E8 00")),
        QByteArray("\x00\x10", 2) + reply_event(hex("FB 85 03 E8 00 6C")),
        QByteArray("\x02\x10", 2) + cycle + reply_event(good),
        QByteArray("\x02\x10", 2) + cycle + reply_event(sim::frequency_reply(0, 0, 1, 2, 300)) +
            cycle + reply_event(sim::frequency_reply(5, 0, 0, 1, 282)),
        QByteArray("\x03\x10", 2) + cycle + reply_event(sim::frequency_reply(1, 0, 0, 1, 300)),
        QByteArray("\x04\x10", 2) + cycle + reply_event(frames::append_crc(good.left(12))),
        QByteArray("\x05\x10", 2) + cycle + reply_event(frames::append_crc(noise_first.left(15))),
        QByteArray("\x05\x10", 2) + QByteArray(12, '\x00') + reply_event(good + hex("55")),
        QByteArray("1000"),
        QByteArray("  250 \t"),
        QByteArray("+7"),
        QByteArray("99999999999999999999999"),
        QByteArray("12.5"),
        QByteArray("\xef\xbc\x91\xef\xbc\x90\xef\xbc\x90\xef\xbc\x90"),
    };
}

void check_replies(const QByteArray& bytes) {
    if (const auto s = pf::switch_output_reply(bytes)) {
        FUZZ_EXPECT(bytes.size() >= 6 && frames::at(bytes, 0) == 0xFB);
        FUZZ_EXPECT(s->code == frames::at(bytes, 1) && s->result == frames::at(bytes, 4));
    }
    if (const auto r = pf::frequency_reply(bytes)) {
        FUZZ_EXPECT(bytes.size() >= 15 && frames::adda_whole_buffer(bytes));
        FUZZ_EXPECT(r->successes == frames::at(bytes, 7) && r->failures == frames::at(bytes, 8) &&
                    r->step == frames::at(bytes, 9) && r->state == frames::at(bytes, 10) &&
                    r->frequency == frames::be16(bytes, 11));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<int>(size));

    // What the user types into the threshold field.
    if (const std::optional<int> t = pf::threshold_value(QString::fromUtf8(all))) {
        FUZZ_EXPECT(*t >= 0 && *t <= pf::kThresholdMax);
        FUZZ_EXPECT(pf::threshold_value(QString::number(*t)) == t);
    }

    fuzz::Input in(data, size);
    const int op = in.byte();
    const int divider = in.byte();

    ParameterFields fields;
    NotifyingFlag send(0);
    ParameterMachine machine(fields, send);
    machine.divider_copy = divider;
    machine.threshold_copy = (op & 8) ? -1 : 1000;
    switch (op & 7) {
        case 0:
            machine.start_switch_output(ParameterMachine::SwitchSetting::Threshold, true);
            break;
        case 1:
            machine.start_switch_output(ParameterMachine::SwitchSetting::Polarity, true);
            break;
        default:
            machine.start_frequency(static_cast<FrequencyMode>(((op & 7) - 2) % 4 + 1));
            break;
    }

    for (int events = 0; !in.empty() && events < 64; ++events) {
        const int kind = in.byte();
        if ((kind & 1) == 0) {
            if (send.load() != 1)
                continue;  // the engine runs no cycle while sending is off
            const ParameterMachine::Cycle c = machine.cycle();
            if (!c.frame.isEmpty())
                FUZZ_EXPECT(frames::at(c.frame, 0) == 0xFB
                                ? frames::add8(c.frame, 0, 4) == frames::at(c.frame, 4)
                                : frames::adda_whole_buffer(c.frame));
            if (c.timed_out)
                FUZZ_EXPECT(!machine.frequency_running() && send.load() == 0);
            continue;
        }
        const QByteArray bytes = in.take(in.byte());
        check_replies(bytes);
        const bool was_running = machine.frequency_running();
        const ParameterMachine::Reply r = machine.reply(bytes);
        if (r.threshold_set || r.polarity_set)
            FUZZ_EXPECT(send.load() == 0 && pf::switch_output_reply(bytes));
        if (r.frequency)
            FUZZ_EXPECT(was_running && pf::frequency_reply(bytes));
        if (!r.console.isEmpty())
            FUZZ_EXPECT(pf::frequency_reply(bytes).has_value());
    }

    // Replies built by the sensor's side read back as what they carry.
    const QByteArray v = all.left(16).leftJustified(16, '\0');
    auto b = [&v](int i) { return static_cast<std::uint8_t>(v.at(i)); };
    const auto s = pf::switch_output_reply(sim::switch_reply(b(0), b(1), b(2), b(3)));
    FUZZ_EXPECT(s && s->code == b(0) && s->result == b(3));
    const int frequency = (b(8) << 8) | b(9);
    const auto f = pf::frequency_reply(sim::frequency_reply(b(4), b(5), b(6), b(7), frequency));
    FUZZ_EXPECT(f && f->successes == b(4) && f->failures == b(5) && f->step == b(6) &&
                f->state == b(7) && f->frequency == frequency);
    return 0;
}
