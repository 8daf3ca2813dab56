/*
 * Builds the request whose turn it is and decodes the replies. A decoded reply, not a sent
 * request, changes the turn, and an information reply also leaves the type bytes with which later
 * waveforms are decoded.
 */
#include "pages/wave/wave_requester.h"

#include "frames/frames.h"

QByteArray WaveRequester::info_request(int address) const {
    return wave_decode::info_request(static_cast<std::uint8_t>(address));
}

QByteArray WaveRequester::wave_request(int address, int display_mode, bool install_mode,
                                       int count) const {
    return wave_decode::wave_request(static_cast<std::uint8_t>(address), display_mode,
                                     install_mode ? 1 : 0, count);
}

QByteArray WaveRequester::next_request(const WaveRequest& request) const {
    // Checked before the narrowing to one byte, which would turn 256 into address 0 and -1 into
    // 255.
    if (request.address < 0 || request.address > 255)
        return {};
    if (!next_is_waveform)
        return info_request(request.address);
    return wave_request(request.address, request.display_mode, request.install_mode,
                        request.sample_count);
}

std::optional<wave_decode::InfoRecord> WaveRequester::take_info(const QByteArray& frame, int n) {
    auto info = wave_decode::info_record(frame.left(n));
    if (!info)
        return std::nullopt;
    next_is_waveform = true;
    type_high = info->type_high;
    type_low = info->type_low;
    return info;
}

std::optional<wave_decode::WaveReply> WaveRequester::take_waveform(const QByteArray& frame, int n) {
    auto reply = wave_decode::wave_reply(frame.left(n), type_high, type_low);
    if (!reply)
        return std::nullopt;
    next_is_waveform = false;
    return reply;
}

WaveRequester::Reply WaveRequester::decode_reply(const QByteArray& buf, int count) {
    Reply result;
    // A negative count means the whole buffer.
    const QByteArray frame = frames::adda_locate(count >= 0 ? buf.left(count) : buf);
    if (frame.isEmpty())
        return result;
    result.valid = true;
    // Noted before take_info can change it, so the figures go out with the byte they were decoded
    // with.
    const int type_low_used = type_low;
    // The frame's content decides its kind, whichever request went out last, so a late reply still
    // counts and sets the turn.
    if (auto wave = take_waveform(frame, frame.size())) {
        result.figures = wave->figures;
        result.samples = wave->samples;
        result.type_low = type_low_used;
    }
    result.info = take_info(frame, frame.size());
    return result;
}
