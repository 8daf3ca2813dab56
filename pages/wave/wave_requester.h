// The request side of the waveform page: which request goes out next, and the decoding of the
// replies with the sensor's product type. Widget-free and single-threaded: it runs in the link
// thread, and what it is asked for arrives as one whole WaveRequest value.
#pragma once

#include <QByteArray>
#include <QVector>
#include <optional>

#include "frames/wave_decode.h"

// What the page asks for: its address and install-mode boxes, the display mode (with the page
// of the maximised mode folded in) and the sample count.
struct WaveRequest {
    int address = 255;  // -1 while the address box holds no address 0..255
    bool install_mode = false;
    int display_mode = 0;
    int sample_count = 320;
};

class WaveRequester {
  public:
    QByteArray info_request(int address) const;
    QByteArray wave_request(int address, int display_mode, bool install_mode, int count) const;
    // The next request of the alternation: information while next_is_waveform is false, else
    // the waveform as `request` asks for it. Nothing while the request has no usable address:
    // a request to a guessed address could reach another sensor on a shared line.
    QByteArray next_request(const WaveRequest& request) const;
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

    bool next_is_waveform = false;
    // The product type of the last information reply; 1/1 until one arrives.
    int type_high = 1;
    int type_low = 1;
};
