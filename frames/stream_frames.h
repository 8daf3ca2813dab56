// Framing by structure for the distance protocols in which the sensor sends on its own: the
// distance frame ("自动串口"), the four-distance frame ("一拖四自动") and the user's frame layout
// while it only listens. A frame is taken as soon as its last byte is there and its check is
// right, whatever the time between frames; a sensor that sends faster than any quiet gap still
// gives one frame per reading.
//
// Pure functions and one small value-holding class: no widget, no thread, no clock.
#pragma once

#include <QByteArray>
#include <QVector>

#include "frames/distance_frames.h"

namespace stream_frames {

// How the frames of a stream are recognised.
struct StreamLayout {
    enum class Kind {
        None,          // the protocol answers requests: its replies keep the quiet gap
        Distance,      // FF hi lo sum, 4 bytes
        FourDistance,  // FF, four distances, sum: 10 bytes
        Custom,        // the user's layout: fixed length, no header, no check
    };
    Kind kind = Kind::None;
    distance_frames::CustomLayout custom;  // Kind::Custom only
    // Kind::Custom only: bytes per frame; 0 takes the shortest reply the custom decoder
    // accepts (one byte past the last value).
    int custom_frame_bytes = 0;
};

// The stream layout of a distance mode: 0 reads distance frames, 4 four-distance frames and 7
// the user's layout when it sends no trigger command (`sends_trigger` false). Every other
// mode, and mode 7 with a trigger, answers requests and gets Kind::None.
StreamLayout layout_of_mode(int mode, const distance_frames::CustomLayout& custom,
                            bool sends_trigger);

// Bytes per frame of `layout`; 0 for Kind::None and for a custom layout outside its ranges.
int frame_bytes(const StreamLayout& layout);

// The byte every self-sent distance and four-distance frame starts with.
constexpr unsigned char kFrameStart = 0xFF;

struct StructuredFrames {
    QVector<QByteArray> frames;  // every complete frame whose check is right, in order
    QVector<int> starts;         // where each frame begins in the bytes
    int consumed = 0;            // bytes at the front that are done with (frames and skipped)
};

// The frames in `bytes`. A position that starts no valid frame is skipped by one byte (as the
// frame locator skips what stands before a header); what is left after `consumed` is the start
// of a frame still arriving, shorter than one frame. With Kind::None nothing is consumed.
StructuredFrames take_frames(const QByteArray& bytes, const StreamLayout& layout);

// The same over a stream that arrives in chunks: keeps the incomplete tail between calls,
// never more than one frame less one byte.
class StreamFramer {
  public:
    explicit StreamFramer(const StreamLayout& layout = {}) : layout_(layout) {}

    // The frames completed by `chunk`.
    QVector<QByteArray> feed(const QByteArray& chunk);
    // The bytes kept for the next chunk.
    const QByteArray& kept() const { return kept_; }
    // Forgets the kept bytes (the port closed, the protocol changed).
    void clear() { kept_.clear(); }
    const StreamLayout& layout() const { return layout_; }

  private:
    StreamLayout layout_;
    QByteArray kept_;
};

}  // namespace stream_frames
