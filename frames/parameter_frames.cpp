#include "frames/parameter_frames.h"

#include "frames/frames.h"

namespace parameter_frames {

namespace {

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
    if (t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;  // signs, points, inner blanks and letters
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, 10);
    if (!ok || value > kThresholdMax)
        return std::nullopt;
    return static_cast<int>(value);
}

QByteArray kg_threshold_cmd(int threshold) {
    QByteArray frame;
    frame.append(static_cast<char>(0xFB));
    frame.append(static_cast<char>(0x05));
    frame.append(static_cast<char>((threshold >> 8) & 0xFF));
    frame.append(static_cast<char>(threshold & 0xFF));
    return with_add8(frame);
}

QByteArray kg_polarity_cmd(bool positive) {
    QByteArray frame;
    frame.append(static_cast<char>(0xFB));
    frame.append(static_cast<char>(0x06));
    frame.append(static_cast<char>(0x00));
    frame.append(static_cast<char>(positive ? 0x01 : 0x00));
    return with_add8(frame);
}

std::optional<SwitchReply> kg_threshold_rx(const QByteArray& buf) {
    if (buf.size() < 6 || at(buf, 0) != 0xFB || frames::add8(buf, 0, 5) != at(buf, 5))
        return std::nullopt;
    return SwitchReply{at(buf, 1), at(buf, 4)};
}

QByteArray frequency_cmd(int sub_code, int value) {
    QByteArray payload;
    payload.append(static_cast<char>(sub_code & 0xFF));
    payload.append(static_cast<char>(value & 0xFF));
    return frames::adda_frame(0xFF, 0x32, payload);
}

QByteArray auto_fre() {
    return frequency_cmd(kAutomatic, 0);
}
QByteArray custom_fre(int divider) {
    return frequency_cmd(kCustom, divider);
}
QByteArray default_fre() {
    return frequency_cmd(kRestoreDefault, 0);
}
QByteArray check_fre() {
    return frequency_cmd(kQuery, 0);
}

QByteArray fre_mode_cmd(int fre_mode, int divider) {
    switch (fre_mode) {
        case 1:
            return auto_fre();
        case 2:
            return custom_fre(divider);
        case 3:
            return default_fre();
        case 4:
            return check_fre();
        default:
            return {};
    }
}

std::optional<FreReply> fre_cmd_rx(const QByteArray& buf) {
    if (buf.size() < 15 || !frames::adda_whole_buffer(buf))
        return std::nullopt;
    FreReply r;
    r.succ = at(buf, 7);
    r.fail = at(buf, 8);
    r.step = at(buf, 9);
    r.state = at(buf, 10);
    r.frequency = (at(buf, 11) << 8) | at(buf, 12);
    return r;
}

QString frequency_text(int hundredths) {
    const int n = hundredths < 0 ? 0 : hundredths;
    const int whole = n / 100;
    const int cents = n % 100;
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
