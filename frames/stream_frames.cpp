#include "frames/stream_frames.h"

#include "frames/byte_frames.h"
#include "frames/frames.h"

namespace stream_frames {

namespace {

using Kind = StreamLayout::Kind;

// The shortest reply the custom decoder reads: one byte past the last value.
int shortest_custom_reply(const distance_frames::CustomLayout& custom) {
    if (custom.value_count < 1 || custom.value_count > 4 || custom.value_offset < 0)
        return 0;
    if (custom.value_bits != 8 && custom.value_bits != 16)
        return 0;
    return custom.value_offset + custom.value_count * (custom.value_bits / 8) + 1;
}

// Whether a frame of `length` bytes can start at `pos` of `bytes` (its first byte only).
bool may_start(const QByteArray& bytes, int pos, Kind kind) {
    return kind == Kind::Custom || frames::at(bytes, pos) == kFrameStart;
}

// Whether the `length` bytes at `pos` are a whole frame with its check right.
bool is_frame(const QByteArray& bytes, int pos, int length, Kind kind) {
    if (!may_start(bytes, pos, kind))
        return false;
    if (kind == Kind::Custom)
        return true;  // the layout carries no check: its length is all there is
    return frames::add8(bytes, pos, length - 1) == frames::at(bytes, pos + length - 1);
}

}  // namespace

StreamLayout layout_of_mode(int mode, const distance_frames::CustomLayout& custom,
                            bool sends_trigger) {
    StreamLayout layout;
    if (mode == 0) {
        layout.kind = Kind::Distance;
    } else if (mode == 4) {
        layout.kind = Kind::FourDistance;
    } else if (mode == 7 && !sends_trigger) {  // the user's layout
        layout.kind = Kind::Custom;
        layout.custom = custom;
    }
    return layout;
}

int frame_bytes(const StreamLayout& layout) {
    switch (layout.kind) {
        case Kind::Distance:
            return 4;
        case Kind::FourDistance:
            return 10;
        case Kind::Custom: {
            const int shortest = shortest_custom_reply(layout.custom);
            if (shortest == 0)
                return 0;
            // A longer frame keeps its values where the layout says; a shorter one would
            // never be read.
            return layout.custom_frame_bytes > shortest ? layout.custom_frame_bytes : shortest;
        }
        case Kind::None:
            break;
    }
    return 0;
}

StructuredFrames take_frames(const QByteArray& bytes, const StreamLayout& layout) {
    StructuredFrames out;
    const int length = frame_bytes(layout);
    if (length <= 0)
        return out;
    const int n = bytes.size();
    int pos = 0;
    while (pos + length <= n) {
        if (is_frame(bytes, pos, length, layout.kind)) {
            out.frames.append(bytes.mid(pos, length));
            out.starts.append(pos);
            pos += length;
        } else {
            ++pos;
        }
    }
    // The tail is shorter than a frame: it is kept from the first byte that may start one.
    while (pos < n && !may_start(bytes, pos, layout.kind))
        ++pos;
    out.consumed = pos;
    return out;
}

QVector<QByteArray> StreamFramer::feed(const QByteArray& chunk) {
    if (frame_bytes(layout_) <= 0)
        return {};
    kept_.append(chunk);
    StructuredFrames found = take_frames(kept_, layout_);
    kept_.remove(0, found.consumed);
    return found.frames;
}

}  // namespace stream_frames
