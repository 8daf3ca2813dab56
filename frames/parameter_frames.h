// The parameter page's byte formats and numbers: the switch-output frames (threshold and
// polarity) with their reply check, the transmit-frequency command with its reply check, the
// threshold text, and the frequency number format.
// Pure functions: no widget, no thread, no clock. Nothing a sensor sends or a user types can
// make them fail; a buffer that does not fit gives no reply.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace parameter_frames {

// ---- switch output ----

// The threshold box's text as the number to send: a decimal whole number from 0 to 65535,
// blanks around it and a plus sign allowed. Anything else (empty, a fraction, a negative or a
// larger number, letters) gives no value, so no frame that the user did not mean goes out.
std::optional<int> threshold_value(const QString& text);
constexpr int kThresholdMax = 65535;

// FB 05 hi lo sum: the threshold in millimetres, high byte first (its low 16 bits).
QByteArray switch_output_threshold(int threshold);
// FB 06 00 pol sum: 01 positive output, 00 negative output.
QByteArray switch_output_polarity(bool positive);

// Switch-output reply FB code b2 b3 result sum: at least 6 bytes, byte 0 is FB, byte 5 is the
// ADD8 of bytes 0..4. Only the first six bytes are examined.
struct SwitchReply {
    int code = 0;    // 0x85 answers the threshold frame, 0x86 the polarity frame
    int result = 0;  // 0 is success
};
std::optional<SwitchReply> switch_output_reply(const QByteArray& buf);

// ---- transmit frequency ----

// Sub-codes of the frequency command (0x32).
enum FrequencySubCode { kRestoreDefault = 0x01, kAutomatic = 0x02, kQuery = 0x03, kCustom = 0x04 };

// AD DA 00 0B FF 01 32 sub value crc-lo crc-hi.
QByteArray frequency_frame(int sub_code, int value);
QByteArray select_automatically();       // AD DA 00 0B FF 01 32 02 00 93 78
QByteArray select_divider(int divider);  // divider 16: AD DA 00 0B FF 01 32 04 10 91 14
QByteArray restore_default();            // AD DA 00 0B FF 01 32 01 00 93 88
QByteArray query_frequency();            // AD DA 00 0B FF 01 32 03 00 92 E8
// The frame of a frequency mode: 1 automatic, 2 custom (with `divider`), 3 restore, 4 query.
// Any other mode gives an empty frame.
QByteArray frequency_mode_frame(int mode, int divider);

// Frequency reply: the whole buffer is the frame. At least 15 bytes, AD DA at offset 0, and
// the last two bytes the CRC-16 of every byte before them (low byte first). The command code
// is not examined.
struct FrequencyReply {
    int successes = 0;  // offset 7
    int failures = 0;   // offset 8
    int step = 0;       // offset 9: 1 while the sensor is still selecting
    int state = 0;      // offset 10: 1 success, 2 working, 3 no response, else failure
    int frequency = 0;  // offsets 11..12, hundredths of MHz, high byte first
};
std::optional<FrequencyReply> frequency_reply(const QByteArray& buf);

// ---- numbers ----

// A frequency in hundredths (0..65535) as the page shows it: two decimals of which one
// trailing zero is dropped, then "M": 300 is 3.0M, 282 is 2.82M, 4800 is 48.0M.
QString frequency_text(int hundredths);
// The frequency a divider of the 48 MHz clock gives: 4800 / divider (cut to a whole number)
// in the frequency format. Divider 0 gives no frequency and reads "--".
QString divider_text(int divider);

}  // namespace parameter_frames
