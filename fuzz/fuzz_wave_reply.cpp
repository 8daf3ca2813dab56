// The waveform page's replies: the information and echo-waveform decoders, the scaling of the
// figures by product type, the page's texts for them, and the records' trip to the GUI thread.
//
// Input: product type high and low byte, the language, then the reply frame (from its 0xAD
// byte). Decoded fields must agree with the frame's bytes, records must come back unchanged
// from their variant form, the slider stays on its scale, and an information reply the
// simulated sensor builds from the input's numbers reads back as those numbers.
#include <cstdint>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/wave_decode.h"
#include "fuzz/fuzz_support.h"
#include "pages/wave/wave_view_text.h"
#include "sim/sensor_frames.h"

namespace wd = wave_decode;

namespace {

QByteArray head(int type_high, int type_low, int language) {
    QByteArray out;
    out.append(static_cast<char>(type_high));
    out.append(static_cast<char>(type_low));
    out.append(static_cast<char>(language));
    return out;
}

std::vector<QByteArray> seeds() {
    sim::InfoFields info;
    info.temperature = 253;
    info.processed = 1500;
    info.realtime = 1502;
    sim::SimRandom random(1);
    QByteArray short_frame = sim::waveform_reply(0xFF, 0, 0, 0, 1500, 1, random).left(39);
    QByteArray other = sim::waveform_reply(0xFF, 4, 0, 0, 1500, 1, random);
    other[6] = static_cast<char>(0xB2);
    QByteArray info_type3 = sim::info_reply(0xFF, info);
    info_type3[23] = 3;
    info_type3[24] = 2;
    return {
        head(1, 1, 0) + sim::info_reply(0xFF, info),
        head(3, 2, 1) + info_type3,
        head(1, 1, 0) + sim::waveform_reply(0xFF, 320, 0, 0, 1500, 1, random),
        head(3, 1, 1) + sim::waveform_reply(0x01, 64, 1000, 1, 800, 1, random),
        head(2, 2, 0) + sim::waveform_reply(0xFF, 1, 1, 0, 3000, 2, random),
        head(4, 1, 0) + sim::waveform_reply(0xFF, 0, 0, 0, 1500, 1, random),
        head(7, 0, 0) + sim::waveform_reply(0xFF, 16, 0, 0, 65535, 0, random),
        head(1, 1, 0) + short_frame,
        head(1, 1, 0) + other,
        head(1, 1, 0) + sim::info_reply(0xFF, info).left(82),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int type_high = in.byte();
    const int type_low = in.byte();
    const int language = in.byte() & 1;
    const QByteArray frame = in.rest();
    const int n = frame.size();

    if (const std::optional<wd::InfoRecord> info = wd::info_record(frame)) {
        FUZZ_EXPECT(n >= wd::kInfoMinLength && frames::at(frame, 6) == wd::kInfoReply);
        FUZZ_EXPECT(info->type_high == frames::at(frame, 23) &&
                    info->type_low == frames::at(frame, 24) &&
                    info->temperature == frames::be16(frame, 77));
        FUZZ_EXPECT(info->model.size() == 16 && info->firmware.size() == 24 &&
                    info->hardware.size() == 8);
        const wave_view::InfoView view = wave_view::info_view(*info, language);
        for (const QString& text : {view.model, view.hardware, view.firmware})
            for (const QChar c : text.mid(text.indexOf(QLatin1Char(' ')) + 1))
                FUZZ_EXPECT(c.unicode() >= 0x20 && c.unicode() <= 0x7E);
        FUZZ_EXPECT(view.temperature.endsWith(QStringLiteral("℃")));
    }

    if (const std::optional<wd::WaveReply> wave = wd::wave_reply(frame, type_high, type_low)) {
        FUZZ_EXPECT(n >= wd::kWaveMinLength && frames::at(frame, 6) == wd::kWaveReply);
        FUZZ_EXPECT(wave->samples.size() == n - wd::kWaveMinLength);
        FUZZ_EXPECT(wave->figures[16].value == n - wd::kWaveMinLength);
        for (int i = 0; i < wave->samples.size(); ++i)
            FUZZ_EXPECT(wave->samples[i] == frames::at(frame, wd::kSamplesAt + i));
        FUZZ_EXPECT((wave->figures[1] == wd::Figure{double(frames::be16(frame, 9)), false}));
        FUZZ_EXPECT(wave->figures[2] == wd::scale(frames::be16(frame, 11), type_high));
        const wave_view::FiguresView view =
            wave_view::figures_view(wave->figures, type_low, language);
        if (view.slider)
            FUZZ_EXPECT(*view.slider >= 0 && *view.slider <= 99);
        FUZZ_EXPECT(view.blind_or_lobe.has_value() == (type_low == 1 || type_low == 2));
        FUZZ_EXPECT(wd::sample_indices(wave->samples.size()).size() == wave->samples.size());
    }

    // A scaled figure's text reads back as the figure.
    const int raw = n >= 2 ? frames::be16(frame, 0) : n;
    const wd::Figure figure = wd::scale(raw, type_high);
    FUZZ_EXPECT(wave_view::figure_text(figure).toDouble() == figure.value);

    // The numbers of an information reply built by the sensor's side read back.
    const QByteArray v = frame.left(14).leftJustified(14, '\0');
    sim::InfoFields fields;
    fields.type_high = type_high;
    fields.type_low = type_low;
    fields.processed = frames::be16(v, 0);
    fields.realtime = frames::be16(v, 2);
    fields.temperature = frames::be16(v, 4);
    fields.value9 = frames::be16(v, 6);
    fields.value10 = frames::be16(v, 8);
    const std::optional<wd::InfoRecord> built =
        wd::info_record(sim::info_reply(static_cast<std::uint8_t>(language), fields));
    FUZZ_EXPECT(built && built->type_high == type_high && built->type_low == type_low &&
                built->processed == fields.processed && built->realtime == fields.realtime &&
                built->temperature == fields.temperature && built->value9 == fields.value9 &&
                built->value10 == fields.value10);
    return 0;
}
