/*
 * Builds the command frames for a sensor's switch output and transmit frequency, reads the replies
 * and formats frequencies as text. The FB frames are put together here and closed by with_add8;
 * the frequency commands all pass through frequency_frame, which leaves header, length and CRC to
 * frames::adda_frame. The builders mask numbers to their field width instead of refusing them, so
 * typed text should go through threshold_value first.
 */
#include "frames/parameter_frames.h"

#include "frames/frames.h"

namespace parameter_frames {

namespace {

// QByteArray yields char, which may be signed: without the cast 0xFB could read as -5 and never
// compare equal.
std::uint8_t at(const QByteArray& buf, int i) {
    return static_cast<std::uint8_t>(buf.at(i));
}

QByteArray with_add8(QByteArray frame) {
    frame.append(static_cast<char>(frames::add8(frame)));
    return frame;
}

}  // namespace

std::optional<int> threshold_value(const QString& text) {
    QString t = text.trimmed();
    // One plus only, removed after trimming: "++5" and "+ 5" still fail the digit test below.
    if (t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;  // signs, points, inner blanks and letters
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, 10);
    // `ok` is false when the digits overflow 64 bits; the second test stops 65536 and up.
    if (!ok || value > kThresholdMax)
        return std::nullopt;
    return static_cast<int>(value);
}

// 1000 goes out as FB 05 03 E8 EB: the four bytes add up to 0x1EB, of which the low byte is kept.
QByteArray switch_output_threshold(int threshold) {
    QByteArray frame;
    frame.append(static_cast<char>(0xFB));
    frame.append(static_cast<char>(0x05));
    frame.append(static_cast<char>((threshold >> 8) & 0xFF));
    frame.append(static_cast<char>(threshold & 0xFF));
    return with_add8(frame);
}

QByteArray switch_output_polarity(bool positive) {
    QByteArray frame;
    frame.append(static_cast<char>(0xFB));
    frame.append(static_cast<char>(0x06));
    frame.append(static_cast<char>(0x00));
    frame.append(static_cast<char>(positive ? 0x01 : 0x00));
    return with_add8(frame);
}

std::optional<SwitchReply> switch_output_reply(const QByteArray& buf) {
    // The size is tested first so that the reads stay inside the buffer. A non-zero result still
    // counts as a reply, so callers must look at `result` themselves.
    if (buf.size() < 6 || at(buf, 0) != 0xFB || frames::add8(buf, 0, 5) != at(buf, 5))
        return std::nullopt;
    return SwitchReply{at(buf, 1), at(buf, 4)};
}

QByteArray frequency_frame(int sub_code, int value) {
    QByteArray payload;
    payload.append(static_cast<char>(sub_code & 0xFF));
    // One byte only: a divider of 256 would go out as 0.
    payload.append(static_cast<char>(value & 0xFF));
    return frames::adda_frame(0xFF, 0x32, payload);
}

QByteArray select_automatically() {
    return frequency_frame(kAutomatic, 0);
}
QByteArray select_divider(int divider) {
    return frequency_frame(kCustom, divider);
}
QByteArray restore_default() {
    return frequency_frame(kRestoreDefault, 0);
}
QByteArray query_frequency() {
    return frequency_frame(kQuery, 0);
}

// Modes are not sub-codes: modes 1, 2, 3, 4 send sub-codes 2, 4, 1, 3.
QByteArray frequency_mode_frame(int mode, int divider) {
    switch (mode) {
        case 1:
            return select_automatically();
        case 2:
            return select_divider(divider);
        case 3:
            return restore_default();
        case 4:
            return query_frequency();
        default:
            return {};
    }
}

std::optional<FrequencyReply> frequency_reply(const QByteArray& buf) {
    if (buf.size() < 15 || !frames::adda_whole_buffer(buf))
        return std::nullopt;
    FrequencyReply r;
    r.successes = at(buf, 7);
    r.failures = at(buf, 8);
    r.step = at(buf, 9);
    r.state = at(buf, 10);
    r.frequency = (at(buf, 11) << 8) | at(buf, 12);
    return r;
}

QString frequency_text(int hundredths) {
    const int n = hundredths < 0 ? 0 : hundredths;
    const int whole = n / 100;
    const int cents = n % 100;
    // 205 leaves 5 cents, padded to "05" for 2.05M; 250 leaves 50, shortened to "5" for 2.5M.
    const QString fraction = cents % 10 == 0
                                 ? QString::number(cents / 10)
                                 : QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1.%2M").arg(whole).arg(fraction);
}

QString divider_text(int divider) {
    if (divider <= 0)
        return QStringLiteral("--");
    return frequency_text(4800 / divider);
}

}  // namespace parameter_frames
