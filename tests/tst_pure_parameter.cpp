// The parameter page's byte formats, numbers and status lines: the switch-output frames and
// their reply, the frequency command and its reply, the threshold text, the frequency number
// format, the divider display, and what the status lines and buttons show in both languages.
#include <QtTest>

#include "frames/frames.h"
#include "frames/parameter_frames.h"
#include "pages/parameters/parameter_status.h"
#include "pages/texts.h"
#include "support/pure/bytes.h"

using namespace parameter_frames;
using namespace parameter_status;

namespace {

// A frequency reply as a sensor sends it: 15 bytes, command 0xB2, CRC at the end.
QByteArray frequency_reply_frame(int successes, int failures, int step, int state, int frequency) {
    // Six payload bytes plus nine bytes of header, address, command and CRC give the 15-byte
    // reply. The payload sits at offsets 7 to 12 and the CRC at 13 and 14, which the truncated
    // rows of frequency_reply_data rely on.
    QByteArray payload;
    // The frequency goes high byte first: 282 is 0x011A, so it is sent as 01 1A. The other values
    // must fit in one byte, as the cast keeps only the low eight bits.
    for (int b : {successes, failures, step, state, frequency >> 8, frequency & 0xFF})
        payload.append(static_cast<char>(b));
    return frames::adda_frame(0x01, 0xB2, payload);
}

// Appends the low eight bits of the byte sum, so a row can be wrong in one chosen way and still
// carry a matching sum. The array is taken by value, which leaves the caller's bytes unchanged.
QByteArray with_sum(QByteArray bytes) {
    bytes.append(static_cast<char>(frames::add8(bytes)));
    return bytes;
}

constexpr int zh = texts::kChinese;
constexpr int en = texts::kEnglish;

}  // namespace

// QTest stores data columns by metatype, and these types travel through such columns. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FrequencyButtons)
Q_DECLARE_METATYPE(FrequencyValues)

class TestParameter : public QObject {
    Q_OBJECT

  private slots:
    // QTest runs each private slot as a test, but calls a slot ending in _data first, to fill the
    // table for the slot of the same name. Renaming only one of a pair separates the test from its
    // rows, and its QFETCH calls then find no data.
    void switch_frames_data();
    void switch_frames();
    void threshold_text_data();
    void threshold_text();
    void switch_reply_data();
    void switch_reply();
    void frequency_frames_data();
    void frequency_frames();
    void frequency_reply_data();
    void frequency_reply();
    void frequency_text_data();
    void frequency_text();
    void divider_text_data();
    void divider_text();
    void switch_output_status_data();
    void switch_output_status();
    void frequency_status_data();
    void frequency_status();
    void frequency_status_after_the_end_data();
    void frequency_status_after_the_end();
};

void TestParameter::switch_frames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // The threshold is sent high byte first, 1000 being 03 E8. The last byte is the sum of the
    // others cut to eight bits: FB + 05 + 03 + E8 = 1EB, which leaves EB.
    QTest::newRow("threshold 1000") << switch_output_threshold(1000) << hex("FB 05 03 E8 EB");
    // FB + 05 is exactly 100, so with a zero value the sum byte is 00 as well.
    QTest::newRow("threshold 0") << switch_output_threshold(0) << hex("FB 05 00 00 00");
    QTest::newRow("threshold 65535") << switch_output_threshold(65535) << hex("FB 05 FF FF FE");
    // The polarity uses the same two value bytes as the threshold, with 1 for positive and 0 for
    // negative: FB + 06 + 00 + 01 = 102, which leaves 02.
    QTest::newRow("positive") << switch_output_polarity(true) << hex("FB 06 00 01 02");
    QTest::newRow("negative") << switch_output_polarity(false) << hex("FB 06 00 00 01");
}

void TestParameter::switch_frames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing hex text rather than raw bytes makes a failure print both frames readably.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestParameter::threshold_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");  // -1: refused
    QTest::newRow("plain") << "1000" << 1000;
    QTest::newRow("blanks around") << "  250 \t" << 250;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("zero") << "0" << 0;
    // The value has two bytes in the frame, so 65535 is the last one that fits; the next row,
    // 65536, must be refused and not wrap to 0.
    QTest::newRow("largest") << "65535" << 65535;
    QTest::newRow("too large") << "65536" << -1;
    // This number is also too big for a 64-bit integer, so the conversion itself must report the
    // overflow.
    QTest::newRow("huge") << "99999999999999999999999" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "12.5" << -1;
    QTest::newRow("inner blank") << "10 00" << -1;
    QTest::newRow("letters") << "1000mm" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blanks only") << "   " << -1;
    QTest::newRow("sign alone") << "+" << -1;
    // Unicode classes these characters as decimal digits, so a check with QChar::isDigit would let
    // them through; the parser must still refuse them.
    QTest::newRow("full-width digits") << QString::fromUtf8("１０００") << -1;
}

void TestParameter::threshold_text() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // An empty optional becomes -1, which cannot be mistaken for an accepted value because the
    // range starts at 0.
    QCOMPARE(threshold_value(text).value_or(-1), value);
}

void TestParameter::switch_reply_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    // The reply code is the command with its high bit set: 05 is answered by 85 and 06 by 86. The
    // fifth byte is the result, 0 for taken, and the sixth is the sum: FB + 85 + 03 + E8 + 00 =
    // 26B, which leaves 6B.
    QTest::newRow("threshold taken") << hex("FB 85 03 E8 00 6B") << true << 0x85 << 0;
    // Valid means well formed, not successful: a refusal still yields a reply, with result 1.
    QTest::newRow("polarity refused") << with_sum(hex("FB 86 00 05 01")) << true << 0x86 << 1;
    QTest::newRow("trailing bytes ignored") << hex("FB 85 03 E8 00 6B 12 34") << true << 0x85 << 0;
    QTest::newRow("five bytes") << hex("FB 85 03 E8 00") << false << 0 << 0;
    QTest::newRow("wrong sum") << hex("FB 85 03 E8 00 6C") << false << 0 << 0;
    // The sum is correct for these bytes, so the first byte alone causes the refusal.
    QTest::newRow("not FB") << with_sum(hex("FA 85 03 E8 00")) << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
}

void TestParameter::switch_reply() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(int, code);
    QFETCH(int, result);
    const auto r = switch_output_reply(bytes);
    QCOMPARE(r.has_value(), valid);
    // The fields may only be read when a reply exists, since dereferencing an empty optional is
    // undefined. The comparison above has already left the slot if valid and has_value differ.
    if (valid) {
        QCOMPARE(r->code, code);
        QCOMPARE(r->result, result);
    }
}

void TestParameter::frequency_frames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // After AD DA come two length bytes that count the whole frame, 00 0B being 11. The operation
    // byte and the divider byte stand just before the two CRC bytes, so a divider of 16 shows as
    // 10.
    QTest::newRow("restore default")
        << restore_default() << hex("AD DA 00 0B FF 01 32 01 00 93 88");
    QTest::newRow("automatic") << select_automatically() << hex("AD DA 00 0B FF 01 32 02 00 93 78");
    QTest::newRow("query") << query_frequency() << hex("AD DA 00 0B FF 01 32 03 00 92 E8");
    QTest::newRow("custom 16") << select_divider(16) << hex("AD DA 00 0B FF 01 32 04 10 91 14");
    // The mode number is not the operation byte of the frame: modes 1, 2, 3 and 4 give bytes 02,
    // 04, 01 and 03. The divider 5 passed here must not reach the frame, as only mode 2 uses it.
    QTest::newRow("mode 1") << frequency_mode_frame(1, 5) << select_automatically();
    QTest::newRow("mode 2 takes the divider") << frequency_mode_frame(2, 16) << select_divider(16);
    QTest::newRow("mode 3") << frequency_mode_frame(3, 5) << restore_default();
    QTest::newRow("mode 4") << frequency_mode_frame(4, 5) << query_frequency();
    QTest::newRow("no mode") << frequency_mode_frame(0, 5) << QByteArray();
}

void TestParameter::frequency_frames() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    // Mode 0 yields an empty array, which has no CRC to check.
    if (!frame.isEmpty())
        QVERIFY(frames::crc_ok_at_end(frame));
}

void TestParameter::frequency_reply_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    // The values here are the ones frequency_reply compares with, so a row marked valid has to be
    // derived from this frame or repeat its numbers.
    const QByteArray good = frequency_reply_frame(3, 1, 1, 0, 282);
    QTest::newRow("15 bytes") << good << true;
    // Twelve bytes stop before the low byte of the frequency; with the new CRC the frame has 14.
    QTest::newRow("14 bytes beginning AD DA")
        << frames::append_crc(good.left(12)) << false;  // correct CRC, too short
    QTest::newRow("wrong CRC") << QByteArray(good).replace(14, 1, "\x00") << false;
    QByteArray noise_first = QByteArray(1, '\x00') + good;
    // The leading 00 moves AD DA to offset 1. The CRC is computed again over the shifted bytes, so
    // it matches and cannot be the cause of the refusal.
    QTest::newRow("header not at offset 0") << frames::append_crc(noise_first.left(15)) << false;
    // The whole buffer is the frame: a trailing byte moves the CRC. (A trailing 00 would
    // still pass: a CRC-16 of the frame with its first CRC byte is the second one, then 00.)
    QTest::newRow("trailing byte") << good + QByteArray(1, '\x55') << false;
    // Any command code is taken, and a longer frame is read at the same offsets.
    QByteArray longer = good.left(13) + QByteArray(3, '\x07');
    // Thirteen bytes keep the header and payload, three fillers follow, and the new CRC makes 18
    // bytes. The length bytes are still those of the shorter frame, so the parser must not insist
    // that they match the buffer.
    QTest::newRow("longer frame") << frames::append_crc(longer) << true;
}

void TestParameter::frequency_reply() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const auto r = parameter_frames::frequency_reply(bytes);
    QCOMPARE(r.has_value(), valid);
    if (valid) {
        QCOMPARE(r->successes, 3);
        QCOMPARE(r->failures, 1);
        QCOMPARE(r->step, 1);
        QCOMPARE(r->state, 0);
        QCOMPARE(r->frequency, 282);
    }
}

void TestParameter::frequency_text_data() {
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<QString>("text");
    // Trailing zeros are dropped, but one decimal always stays: 300 is 3.00 and shows as 3.0M,
    // while 250 shows as 2.5M.
    QTest::newRow("300") << 300 << "3.0M";
    QTest::newRow("282") << 282 << "2.82M";
    QTest::newRow("250") << 250 << "2.5M";
    QTest::newRow("4800") << 4800 << "48.0M";
    QTest::newRow("48") << 48 << "0.48M";
    // Below ten hundredths the zero after the point must be kept: 5 is 0.05M, not 0.5M.
    QTest::newRow("5") << 5 << "0.05M";
    QTest::newRow("0") << 0 << "0.0M";
    QTest::newRow("65535") << 65535 << "655.35M";
}

void TestParameter::frequency_text() {
    QFETCH(int, hundredths);
    QFETCH(QString, text);
    QCOMPARE(parameter_frames::frequency_text(hundredths), text);
}

void TestParameter::divider_text_data() {
    QTest::addColumn<int>("divider");
    QTest::addColumn<QString>("text");
    // The shown frequency is 4800 hundredths divided by the divider: 4800 / 16 = 300, which reads
    // 3.0M.
    QTest::newRow("16") << 16 << "3.0M";
    QTest::newRow("17") << 17 << "2.82M";
    // The division cuts off and does not round: 4800 / 7 is 685.7 and shows as 6.85M, not 6.86M.
    QTest::newRow("7") << 7 << "6.85M";
    QTest::newRow("10") << 10 << "4.8M";
    QTest::newRow("1") << 1 << "48.0M";
    QTest::newRow("99") << 99 << "0.48M";
    // Zero must be caught before the division.
    QTest::newRow("0 has no frequency") << 0 << "--";
}

void TestParameter::divider_text() {
    QFETCH(int, divider);
    QFETCH(QString, text);
    QCOMPARE(parameter_frames::divider_text(divider), text);
}

void TestParameter::switch_output_status_data() {
    QTest::addColumn<SwitchState>("state");
    // False stands for the threshold setting and true for the polarity. The caption names what the
    // next press does, so it reads stop while a setting runs and set once it has ended.
    QTest::addColumn<bool>("polarity");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("caption");
    QTest::newRow("setting") << SwitchState::Setting << false << zh << "设置中..."
                             << "停止";
    QTest::newRow("stopped") << SwitchState::Stopped << true << zh << "已停止"
                             << "设置";
    QTest::newRow("threshold set") << SwitchState::Succeeded << false << zh << "门限值设置成功"
                                   << "设置";
    QTest::newRow("polarity set") << SwitchState::Succeeded << true << zh << "输出极性设置成功"
                                  << "设置";
    QTest::newRow("setting, English") << SwitchState::Setting << true << en << "Setting..."
                                      << "Stop";
    QTest::newRow("polarity set, English")
        << SwitchState::Succeeded << true << en << "Polarity set successfully"
        << "Set";
    // A threshold that cannot be sent starts nothing: the button keeps its caption.
    QTest::newRow("threshold refused")
        << SwitchState::Refused << false << zh << "门限值须为0到65535的整数"
        << "";
}

void TestParameter::switch_output_status() {
    QFETCH(SwitchState, state);
    QFETCH(bool, polarity);
    QFETCH(int, language);
    QFETCH(QString, status);
    QFETCH(QString, caption);
    const SwitchView v = switch_view(state, polarity, language);
    QCOMPARE(v.status, status);
    QCOMPARE(v.caption, caption);
}

void TestParameter::frequency_status_data() {
    QTest::addColumn<FrequencyValues>("values");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("status");
    QTest::addColumn<FrequencyButtons>("buttons");
    using B = FrequencyButtons;
    // successes, failures, step, state, frequency, run mode
    QTest::newRow("working, selection") << FrequencyValues{0, 0, 1, 2, 300, FrequencyMode::Divider}
                                        << zh << "状态显示：选频中" << B::Unchanged;
    QTest::newRow("working, query") << FrequencyValues{0, 0, 0, 2, 300, FrequencyMode::Query} << zh
                                    << "状态显示：查询中" << B::Unchanged;
    QTest::newRow("working before any operation")
        << FrequencyValues{0, 0, 0, 2, 300, FrequencyMode::None} << zh << "状态显示：查询中"
        << B::Unchanged;
    // State 3 takes precedence over progress: five successes at step 1 would otherwise read 50%.
    QTest::newRow("no response") << FrequencyValues{5, 0, 1, 3, 300, FrequencyMode::Automatic} << zh
                                 << "状态显示：传感器没有响应" << B::Unchanged;
    // Each success counts ten percent while step is 1, so 3 gives 30%.
    QTest::newRow("selecting 30%") << FrequencyValues{3, 0, 1, 0, 300, FrequencyMode::Automatic}
                                   << zh << "状态显示：选频中 30%" << B::Unchanged;
    // The percentage is not capped at 100, and state 1 does not end the selection while step is
    // still 1.
    QTest::newRow("selecting 120%") << FrequencyValues{12, 0, 1, 1, 300, FrequencyMode::Automatic}
                                    << zh << "状态显示：选频中 120%" << B::Unchanged;
    // With step 0 the automatic selection is over. State 0 is no failure here, unlike for a custom
    // divider.
    QTest::newRow("selected, whatever the state")
        << FrequencyValues{10, 0, 0, 0, 300, FrequencyMode::Automatic} << zh
        << "状态显示：选频成功当前频率 3.0M" << B::SelectIdle;
    QTest::newRow("selected, English")
        << FrequencyValues{10, 0, 0, 1, 300, FrequencyMode::Automatic} << en
        << "State:Successfully setFrequency  3.0M" << B::SelectIdle;
    QTest::newRow("custom set") << FrequencyValues{1, 0, 0, 1, 282, FrequencyMode::Divider} << zh
                                << "状态显示：选频成功当前频率 2.82M" << B::SelectIdle;
    // For a custom divider the state decides: 1 is success and 0 is failure.
    QTest::newRow("custom failed") << FrequencyValues{0, 1, 0, 0, 282, FrequencyMode::Divider} << zh
                                   << "状态显示：选频失败" << B::SelectIdle;
    QTest::newRow("default restored")
        << FrequencyValues{0, 0, 0, 1, 300, FrequencyMode::RestoreDefault} << zh
        << "状态显示：恢复默认成功" << B::SelectIdle;
    QTest::newRow("default failed, English")
        << FrequencyValues{0, 0, 0, 0, 300, FrequencyMode::RestoreDefault} << en
        << "State:Default restoration failed" << B::SelectIdle;
    // A query counts as answered even with an unfamiliar state such as 7, and the button change is
    // the query's own, QueryIdle in place of SelectIdle.
    QTest::newRow("query, any state") << FrequencyValues{0, 0, 0, 7, 4800, FrequencyMode::Query}
                                      << zh << "状态显示：查询成功当前频率 48.0M" << B::QueryIdle;
    QTest::newRow("nothing yet") << FrequencyValues{0, 0, 0, 0, 300, FrequencyMode::None} << zh
                                 << "状态显示：" << B::Unchanged;
    QTest::newRow("nothing yet, English")
        << FrequencyValues{0, 0, 0, 0, 300, FrequencyMode::None} << en << "State:" << B::Unchanged;
}

void TestParameter::frequency_status() {
    QFETCH(FrequencyValues, values);
    QFETCH(int, language);
    QFETCH(QString, status);
    QFETCH(FrequencyButtons, buttons);
    const FrequencyView v = frequency_view(values, language);
    QCOMPARE(v.status, status);
    QCOMPARE(v.buttons, buttons);
}

// Once an operation has ended nothing will be sent for it again: a final "still working" or
// "no response" answer must not leave both buttons disabled.
void TestParameter::frequency_status_after_the_end_data() {
    QTest::addColumn<FrequencyValues>("values");
    QTest::addColumn<QString>("status");
    // frequency_view shows state 2 as still working; after the end no further answer can come, so
    // for a custom divider or a restore it counts as failure.
    QTest::newRow("custom answered working")
        << FrequencyValues{0, 0, 0, 2, 300, FrequencyMode::Divider} << "状态显示：选频失败";
    QTest::newRow("restore answered working")
        << FrequencyValues{0, 0, 0, 2, 300, FrequencyMode::RestoreDefault}
        << "状态显示：恢复默认失败";
    // A query or an automatic selection that ended with state 2 still shows its frequency as a
    // success.
    QTest::newRow("query ended working") << FrequencyValues{0, 0, 0, 2, 282, FrequencyMode::Query}
                                         << "状态显示：查询成功当前频率 2.82M";
    QTest::newRow("selection ended working")
        << FrequencyValues{10, 0, 0, 2, 282, FrequencyMode::Automatic}
        << "状态显示：选频成功当前频率 2.82M";
    // State 3 keeps its own text after the end and is not turned into a plain failure.
    QTest::newRow("answered no response")
        << FrequencyValues{0, 0, 0, 3, 300, FrequencyMode::Divider} << "状态显示：传感器没有响应";
    QTest::newRow("nothing yet") << FrequencyValues{0, 0, 0, 0, 300, FrequencyMode::None}
                                 << "状态显示：";
}

void TestParameter::frequency_status_after_the_end() {
    QFETCH(FrequencyValues, values);
    QFETCH(QString, status);
    const FrequencyView v = frequency_end_view(values, zh);
    QCOMPARE(v.status, status);
    // Holds for every row, even when nothing has run yet, so both buttons can be used again
    // whatever the last answer was.
    QCOMPARE(v.buttons, FrequencyButtons::BothIdle);
    // The stopped and time-out views take only a language, so these two checks do not depend on
    // the row.
    QCOMPARE(frequency_stopped_view(en).status, QStringLiteral("State:stopped"));
    QCOMPARE(frequency_timeout_view(en).status, QStringLiteral("State:The sensor did not respond"));
}

// No application object is created, which is enough because the slots only call functions on
// values and need no event loop. The moc file has to be included below, since the class with
// Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestParameter)
#include "tst_pure_parameter.moc"
