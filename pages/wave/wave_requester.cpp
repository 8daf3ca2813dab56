#include "pages/wave/wave_requester.h"

#include "frames/frames.h"

QByteArray WaveRequester::info_request(int address) const {
    return wave_decode::info_request(static_cast<std::uint8_t>(address));
}

QByteArray WaveRequester::wave_request(int address, int display_mode, int install_mode,
                                       int count) const {
    return wave_decode::wave_request(static_cast<std::uint8_t>(address), display_mode, install_mode,
                                     count);
}

QByteArray WaveRequester::next_request(int address, int install_mode) const {
    if (!next_is_waveform.load())
        return info_request(address);
    return wave_request(address, display_mode.load(), install_mode, sample_count.load());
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
    auto reply = wave_decode::wave_reply(frame.left(n), type_high.load(), type_low.load());
    if (!reply)
        return std::nullopt;
    next_is_waveform = false;
    return reply;
}

WaveRequester::Reply WaveRequester::decode_reply(const QByteArray& buf, int count) {
    Reply result;
    const QByteArray frame = frames::adda_locate(count >= 0 ? buf.left(count) : buf);
    if (frame.isEmpty())
        return result;
    result.valid = true;
    const int type_low_used = type_low.load();
    if (auto wave = take_waveform(frame, frame.size())) {
        result.figures = wave->figures;
        result.samples = wave->samples;
        result.type_low = type_low_used;
    }
    result.info = take_info(frame, frame.size());
    return result;
}
