#include "sim/sensor_frames.h"

#include <algorithm>
#include <cmath>

#include "frames/byte_frames.h"
#include "frames/frames.h"

namespace sim {

namespace {

void put_u8(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
}

void put_u16(QByteArray& out, int value) {
    frames::put_be16(out, std::clamp(value, 0, 0xFFFF));
}

// A text field of fixed width, cut or filled up with zero bytes.
void put_text(QByteArray& out, const QByteArray& text, int width) {
    QByteArray field = text.left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    out.append(field);
}

QByteArray with_add8(QByteArray frame) {
    frame.append(static_cast<char>(frames::add8(frame)));
    return frame;
}

// Envelope of the echo signal at `unit` without noise: the ringing of the transmitter at the
// start, the echo of the target and its weak second reflection.
double envelope(double unit, int echo, double amplitude) {
    double value = 0.0;
    if (unit < 400.0) {
        value += 250.0 * std::exp(-unit / 40.0);
    }
    constexpr double kWidth = 25.0;
    const double d1 = unit - echo;
    value += amplitude * std::exp(-(d1 * d1) / (2.0 * kWidth * kWidth));
    if (2 * echo < kFullScaleUnits) {
        const double d2 = unit - 2.0 * echo;
        value += amplitude / 4.0 * std::exp(-(d2 * d2) / (2.0 * kWidth * kWidth));
    }
    return value;
}

double echo_amplitude(int distance) {
    return std::clamp(230.0 - distance / 40.0, 60.0, 230.0);
}

}  // namespace

QByteArray distance_frame(int distance) {
    QByteArray frame;
    put_u8(frame, 0xFF);
    put_u16(frame, distance);
    return with_add8(frame);
}

QByteArray four_distance_frame(const int distances[4]) {
    QByteArray frame;
    put_u8(frame, 0xFF);
    for (int i = 0; i < 4; ++i) {
        put_u16(frame, distances[i]);
    }
    return with_add8(frame);
}

QByteArray qxv_reply(std::uint8_t address, int distance) {
    QByteArray frame;
    put_u8(frame, 0x55);
    put_u8(frame, 0xAA);
    put_u8(frame, address);
    put_u8(frame, 0x01);
    put_u16(frame, distance);
    return with_add8(frame);
}

QByteArray switch_reply(std::uint8_t code, std::uint8_t b2, std::uint8_t b3, std::uint8_t result) {
    QByteArray frame;
    put_u8(frame, 0xFB);
    put_u8(frame, code);
    put_u8(frame, b2);
    put_u8(frame, b3);
    put_u8(frame, result);
    return with_add8(frame);
}

QByteArray frequency_reply(int successes, int failures, int step, int state, int frequency) {
    QByteArray payload;
    put_u8(payload, successes);
    put_u8(payload, failures);
    put_u8(payload, step);
    put_u8(payload, state);
    put_u16(payload, frequency);
    return frames::adda_frame(0xFF, 0xB2, payload);
}

QByteArray info_reply(std::uint8_t address, const InfoFields& fields) {
    QByteArray payload;
    put_text(payload, fields.text, 16);
    put_u8(payload, fields.type_high);
    put_u8(payload, fields.type_low);
    put_text(payload, fields.model, 16);
    put_text(payload, fields.firmware, 24);
    put_text(payload, fields.hardware, 8);
    put_u16(payload, fields.processed);
    put_u16(payload, fields.realtime);
    put_u16(payload, fields.temperature);
    put_u16(payload, fields.value9);
    put_u16(payload, fields.value10);
    return frames::adda_frame(address, 0xB0, payload);
}

int echo_units(int distance) {
    // Sound travels 0.343 mm per microsecond, there and back; one unit is 4 microseconds.
    return static_cast<int>(std::lround(2.0 * distance / 0.343 / 4.0));
}

WaveWindow wave_window(int display_mode, int count, int echo_units) {
    WaveWindow window;
    if (display_mode == 1) {
        // The whole echo, compressed into the samples.
        window.start = 0;
        window.end = kFullScaleUnits;
        window.step = count > 0 ? static_cast<double>(kFullScaleUnits) / count : 1.0;
    } else if (display_mode >= 1000) {
        // Full resolution, one unit per sample, from the page's first unit.
        window.start = display_mode - 1000;
        window.end = window.start + count;
        window.step = 1.0;
    } else {
        // Smart window: four units per sample, centred on the echo.
        const int span = 4 * count;
        window.start = std::clamp(echo_units - span / 2, 0, std::max(0, kFullScaleUnits - span));
        window.end = window.start + span;
        window.step = 4.0;
    }
    return window;
}

QByteArray waveform_reply(std::uint8_t address, int count, int display_mode, int install_mode,
                          int distance, int type_low, SimRandom& random) {
    count = std::clamp(count, 0, kMaxWaveSamples);
    const int echo = echo_units(distance);
    const double amplitude = echo_amplitude(distance);
    const WaveWindow window = wave_window(display_mode, count, echo);
    const bool second_echo = 2 * echo < kFullScaleUnits;

    QByteArray payload;
    put_u16(payload, distance);  // 7
    put_u16(payload, distance);  // 9 echo distance
    put_u16(payload, echo);      // 11 flight time
    put_u16(payload, std::clamp(40 - distance / 200, 10, 40) + 5 * install_mode);  // 13 gain
    put_u16(payload, static_cast<int>(amplitude * 10.0));  // 15 signal quality, mV
    put_u16(payload, type_low == 1 ? 150 : 85);            // 17 blind zone / side lobe
    put_u16(payload, 100);                                 // 19 noise floor, mV
    put_u8(payload, second_echo ? 2 : 1);                  // 21 echo count
    put_u8(payload, install_mode);                         // 22
    put_u16(payload, kFullScaleUnits);                     // 23 full scale
    put_u16(payload, window.start);                        // 25 window start
    put_u16(payload, window.end);                          // 27 window end
    put_u16(payload, std::max(0, echo - 50));              // 29 echo rising edge
    put_u16(payload, 150);                                 // 31 end of the ringing
    put_u16(payload, distance / 10);                       // 33
    put_u16(payload, 0);                                   // 35

    for (int i = 0; i < count; ++i) {
        const double from = window.start + i * window.step;
        const double to = from + window.step;
        double peak = envelope(from, echo, amplitude);
        for (double unit = from + 1.0; unit < to; unit += 1.0) {
            peak = std::max(peak, envelope(unit, echo, amplitude));
        }
        const int sample = static_cast<int>(std::lround(peak)) + random.range(6, 14);
        put_u8(payload, std::clamp(sample, 0, 255));
    }
    put_u8(payload, 0);  // spare byte before the CRC
    return frames::adda_frame(address, 0xB1, payload);
}

}  // namespace sim
