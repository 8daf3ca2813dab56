// The waveform page's frames: the information and echo-waveform requests, and the decoding
// of their replies into the info record, the figures record and the samples, with the figures
// scaled to microseconds by the sensor's product type.
// Pure functions of their arguments: no widget, no thread, no clock.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVector>
#include <array>
#include <cstdint>
#include <optional>

namespace wave_decode {

constexpr std::uint8_t kInfoCommand = 0x30;
constexpr std::uint8_t kWaveCommand = 0x31;
constexpr std::uint8_t kInfoReply = 0xB0;
constexpr std::uint8_t kWaveReply = 0xB1;

// Fixed word of the waveform request, between the sample count and the display mode.
constexpr int kWaveRequestFixed = 150;
// Offsets of the waveform request's fields (the simulated sensor reads them too).
constexpr int kRequestCountAt = 7;
constexpr int kRequestFixedAt = 9;
constexpr int kRequestModeAt = 11;
constexpr int kRequestInstallAt = 13;
constexpr int kWaveRequestLength = 17;
constexpr int kInfoRequestLength = 9;

// An information reply must hold its last field at offset 82; a waveform reply carries
// n - 40 samples after 37 bytes of header and figures, then a spare byte and the CRC.
constexpr int kInfoMinLength = 83;
constexpr int kWaveMinLength = 40;
constexpr int kSamplesAt = 37;

constexpr int kFiguresItems = 17;
constexpr int kInfoItems = 11;

// AD DA 00 09 address 01 30 CRC.
QByteArray info_request(std::uint8_t address);
// AD DA 00 11 address 01 31, sample count, 00 96, display mode (low 16 bits), install mode
// (1 or 0), 00, CRC.
QByteArray wave_request(std::uint8_t address, int display_mode, int install_mode, int count);

// One figure of a waveform reply. A whole number, or, for the quarter scaling, a fractional
// number that is written with at least one decimal even when it is whole.
struct Figure {
    double value = 0.0;
    bool fractional = false;
    bool operator==(const Figure& o) const {
        return value == o.value && fractional == o.fractional;
    }
};

// Items 0..15 from the reply, item 16 the sample count.
using FiguresRecord = std::array<Figure, kFiguresItems>;

struct InfoRecord {
    QByteArray text;  // item 0, 16 bytes, not shown
    int type_high = 0;
    int type_low = 0;
    QByteArray model;     // item 3, 16 bytes
    QByteArray firmware;  // item 4, 24 bytes
    QByteArray hardware;  // item 5, 8 bytes
    int processed = 0;
    int realtime = 0;
    int temperature = 0;  // tenths of a degree Celsius
    int value9 = 0;
    int value10 = 0;
};

// A time field in the sensor's units, in microseconds for the product type's high byte:
// 1 multiplies by 4, 2 to 4 divide by 4 exactly (quarters), any other leaves it as it is.
Figure scale(int raw, int type_high);

// An 0xB0 frame (from its 0xAD byte) of at least 83 bytes; nothing otherwise.
std::optional<InfoRecord> info_record(const QByteArray& frame);

struct WaveReply {
    FiguresRecord figures;
    QVector<double> samples;  // n - 40 bytes from offset 37
};
// An 0xB1 frame (from its 0xAD byte) of at least 40 bytes; nothing otherwise. Items 2, 9 to 13
// are scaled by `type_high`, item 5 too when `type_low` is 1.
std::optional<WaveReply> wave_reply(const QByteArray& frame, int type_high, int type_low);

// Sample indices 0 .. count - 1, the x values of the plot.
QVector<double> sample_indices(int count);

// Registers the records as Qt value types, so that they cross from the link thread to the
// GUI thread as they are, through queued signals. Idempotent.
void register_record_types();

}  // namespace wave_decode

Q_DECLARE_METATYPE(wave_decode::FiguresRecord)
Q_DECLARE_METATYPE(wave_decode::InfoRecord)
