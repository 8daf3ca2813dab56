// The request side of the waveform page: which request goes out next, and the decoding of the
// replies with the sensor's product type. Widget-free; it runs in the link thread.
//
// The link thread alone writes the alternation and the product type; the GUI thread writes
// the display mode and its page. Each field is one atomic value.
#pragma once

#include <QByteArray>
#include <QVector>
#include <atomic>
#include <optional>

#include "frames/wave_decode.h"

class WaveRequester {
  public:
    QByteArray info_request(int address) const;
    QByteArray wave_request(int address, int display_mode, int install_mode, int count) const;
    // The next request of the alternation: information while next_is_waveform is false, else
    // waveform with the current display mode and sample count.
    QByteArray next_request(int address, int install_mode) const;
    // An information reply: moves the alternation on and keeps the product type.
    std::optional<wave_decode::InfoRecord> take_info(const QByteArray& frame, int n);
    // A waveform reply: moves the alternation on; the figures are scaled by the product type.
    std::optional<wave_decode::WaveReply> take_waveform(const QByteArray& frame, int n);

    struct Reply {
        bool valid = false;  // a checked AD DA frame was found
        std::optional<wave_decode::FiguresRecord> figures;
        QVector<double> samples;  // with the figures: the echo waveform
        int type_low = 0;         // with the figures: the product type low byte they were
                                  // decoded with
        std::optional<wave_decode::InfoRecord> info;
    };
    // Finds the first AD DA frame in the first `count` bytes of `buf` and decodes it.
    Reply decode_reply(const QByteArray& buf, int count);

    std::atomic<bool> next_is_waveform{false};
    // The product type of the last information reply; 1/1 until one arrives.
    std::atomic<int> type_high{1};
    std::atomic<int> type_low{1};
    std::atomic<int> sample_count{320};
    std::atomic<int> display_mode{0};
    std::atomic<int> window_page{0};  // page of the maximised mode
};
