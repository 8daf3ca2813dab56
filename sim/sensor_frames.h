// Frames the simulated sensor sends: distance frames, the QXV answer, the switch-output and
// transmit-frequency answers, and the information and echo-waveform answers.
// Pure functions of their arguments (the waveform takes the noise generator it draws from).
#pragma once

#include <QByteArray>
#include <cstdint>

#include "sim/sim_measure.h"

namespace sim {

// FF hi lo sum.
QByteArray distance_frame(int distance);
// FF d1 d2 d3 d4 sum, each distance high byte first.
QByteArray four_distance_frame(const int distances[4]);
// 55 AA address 01 hi lo sum.
QByteArray qxv_reply(std::uint8_t address, int distance);
// FB code b2 b3 result sum.
QByteArray switch_reply(std::uint8_t code, std::uint8_t b2, std::uint8_t b3, std::uint8_t result);
// AD DA frame (command 0xB2, 15 bytes) with success count, failure count, step, state and
// frequency (hundredths of MHz) at offsets 7 to 12.
QByteArray frequency_reply(int successes, int failures, int step, int state, int frequency);

// The sensor's identity and figures for the information answer (0xB0, 85 bytes).
struct InfoFields {
    QByteArray text = "ULTRASONIC";  // 16-byte field
    int type_high = 1;
    int type_low = 1;
    QByteArray model = "A02";        // 16 bytes
    QByteArray firmware = "V1.0.0";  // 24 bytes
    QByteArray hardware = "HW1.0";   // 8 bytes
    int processed = 0;
    int realtime = 0;
    int temperature = 0;  // tenths of a degree
    int value9 = 0;
    int value10 = 0;
};
QByteArray info_reply(std::uint8_t address, const InfoFields& fields);

// Time base of the waveform figures: one unit is 4 microseconds, and the display covers
// `kFullScaleUnits` units (30 ms, a little over 5 m of range).
constexpr int kFullScaleUnits = 7500;
constexpr int kMaxWaveSamples = 4000;

// Where an echo waveform answer's samples come from, by display mode.
struct WaveWindow {
    int start = 0;      // first unit covered
    int end = 0;        // unit after the last one covered
    double step = 1.0;  // units per sample
};
WaveWindow wave_window(int display_mode, int count, int echo_units);

// Flight time of the echo of a target at `distance` mm, in units of 4 microseconds.
int echo_units(int distance);

// Echo waveform answer (0xB1) of count + 40 bytes: the figures at offsets 7 to 36, `count`
// samples (noise floor, the transmit burst at the start, the echo peak and its weak second
// reflection), one spare byte and the CRC. `count` is limited to kMaxWaveSamples.
QByteArray waveform_reply(std::uint8_t address, int count, int display_mode, int install_mode,
                          int distance, int type_low, SimRandom& random);

}  // namespace sim
