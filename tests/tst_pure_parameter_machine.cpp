// The parameter page's operations without widgets, with time counted in page-2 cycles: the
// switch-output settings and their precedence, every frequency operation from start to end,
// the time-out after ten unanswered frames, and the operations that can no longer end by
// themselves.
#include <QtTest>

#include "frames/frames.h"
#include "frames/parameter_frames.h"
#include "pages/parameters/parameter_machine.h"

using namespace parameter_frames;
using SwitchSetting = ParameterMachine::SwitchSetting;
using parameter_status::SwitchState;

namespace {

QByteArray frequency_reply_frame(int successes, int step, int state, int frequency = 300,
                                 int failures = 0) {
    QByteArray payload;
    for (int b : {successes, failures, step, state, frequency >> 8, frequency & 0xFF})
        payload.append(static_cast<char>(b));
    return frames::adda_frame(0x01, 0xB2, payload);
}

QByteArray switch_reply(int code, int result) {
    QByteArray bytes = QByteArray::fromHex("FB");
    for (int b : {code, 0x03, 0xE8, result})
        bytes.append(static_cast<char>(b));
    bytes.append(static_cast<char>(frames::add8(bytes)));
    return bytes;
}

// The machine's fields and the send-enable flag with the machine working on them.
struct ParameterRig {
    ParameterFields f;
    NotifyingFlag send{0};
    ParameterMachine m{f, send};

    // Runs the cycles the engine would run while sending is on; returns the frames sent.
    QList<QByteArray> run(int cycles) {
        QList<QByteArray> sent;
        for (int i = 0; i < cycles && send.load() == 1; ++i) {
            const auto c = m.cycle();
            if (c.timed_out)
                timeouts++;
            else if (!c.frame.isEmpty())
                sent << c.frame;
        }
        return sent;
    }
    int timeouts = 0;
};

QByteArray mode_frame(int mode) {
    return frequency_mode_frame(mode, 16);
}

}  // namespace

class TestParameterMachine : public QObject {
    Q_OBJECT

  private slots:
    void time_out_after_ten_frames_data();
    void time_out_after_ten_frames();
    void valid_replies_restart_the_count();
    void automatic_selection_polls_until_step_0();
    void automatic_selection_waits_for_step_1();
    void one_reply_ends_custom_and_restore_data();
    void one_reply_ends_custom_and_restore();
    void switch_output_settings_data();
    void switch_output_settings();
    void threshold_that_cannot_be_sent();
    void setting_ends_a_running_frequency_operation();
    void replies_nobody_waits_for_change_nothing();
    void frozen_operations_data();
    void frozen_operations();
};

void TestParameterMachine::time_out_after_ten_frames_data() {
    QTest::addColumn<FrequencyMode>("mode");
    QTest::newRow("automatic") << FrequencyMode::Automatic;
    QTest::newRow("custom") << FrequencyMode::Divider;
    QTest::newRow("restore default") << FrequencyMode::RestoreDefault;
    QTest::newRow("query") << FrequencyMode::Query;
}

// No sensor: ten frames of the mode, then the eleventh cycle ends the operation without a
// frame; sending stops and the state reads "no response".
void TestParameterMachine::time_out_after_ten_frames() {
    QFETCH(FrequencyMode, mode);
    ParameterRig p;
    p.m.start_frequency(mode);
    QCOMPARE(p.send.load(), 1);
    QCOMPARE(p.f.frequency_state, 2);
    QVERIFY(p.f.frequency_started);
    QCOMPARE(p.f.frequency_run_mode, mode);
    const QByteArray frame = mode_frame(frequency_mode_number(mode));
    const QList<QByteArray> sent = p.run(10);
    QCOMPARE(sent, QList<QByteArray>() << frame << frame << frame << frame << frame << frame
                                       << frame << frame << frame << frame);
    QVERIFY(p.m.frequency_running());
    const auto eleventh = p.m.cycle();
    QVERIFY(eleventh.timed_out);
    QVERIFY(eleventh.frame.isEmpty());
    QCOMPARE(p.send.load(), 0);
    QCOMPARE(p.f.frequency_state, 3);
    QVERIFY(!p.m.frequency_running());
    QVERIFY(!p.m.frequency_stopped());
    QVERIFY(!p.m.end_if_frozen(true));
    // The flag stays: the page keeps its one-second cycle for the rest of the run.
    QVERIFY(p.f.frequency_started);
}

// Every valid reply starts the count again; a chunk that is no reply does not.
void TestParameterMachine::valid_replies_restart_the_count() {
    ParameterRig p;
    p.m.start_frequency(FrequencyMode::Automatic);
    QCOMPARE(p.m.unanswered_frequency(), 0);
    QCOMPARE(p.run(9).size(), 9);
    QCOMPARE(p.m.unanswered_frequency(), 8);
    QVERIFY(p.m.reply(frequency_reply_frame(0, 0, 0))
                .frequency.has_value());  // step 0: automatic again
    QCOMPARE(p.f.frequency_attempts, 0);
    QCOMPARE(p.m.unanswered_frequency(), 0);
    QCOMPARE(p.run(9).size(), 9);
    QVERIFY(!p.m.reply(frequency_reply_frame(0, 0, 0).left(14)).frequency.has_value());
    QVERIFY(!p.m.reply(QByteArray(1, '\0') + frequency_reply_frame(0, 0, 0)).frequency.has_value());
    QCOMPARE(p.run(1).size(), 1);
    QCOMPARE(p.timeouts, 0);
    p.run(1);
    QCOMPARE(p.timeouts, 1);
    QCOMPARE(p.m.unanswered_frequency(), 0);  // ended: its status says so
}

// The sensor starts selecting (step 1), is polled with queries while the success count rises,
// and ends with step 0: sending stops, the run mode stays automatic.
void TestParameterMachine::automatic_selection_polls_until_step_0() {
    ParameterRig p;
    p.m.start_frequency(FrequencyMode::Automatic);
    QCOMPARE(p.run(1), QList<QByteArray>() << select_automatically());
    auto r = p.m.reply(frequency_reply_frame(0, 1, 0));
    QCOMPARE(p.f.frequency_frame_mode, FrequencyMode::Query);
    QVERIFY(r.frequency.has_value());
    QCOMPARE(r.frequency->run_mode, FrequencyMode::Automatic);
    for (int successes = 2; successes <= 8; successes += 2) {
        QCOMPARE(p.run(1), QList<QByteArray>() << query_frequency());
        r = p.m.reply(frequency_reply_frame(successes, 1, 0));
        QCOMPARE(r.frequency->successes, successes);
        QCOMPARE(r.frequency->step, 1);
        QVERIFY(p.m.frequency_running());
    }
    QCOMPARE(p.run(1), QList<QByteArray>() << query_frequency());
    r = p.m.reply(frequency_reply_frame(10, 0, 1, 282, 1));
    QVERIFY(!p.m.frequency_running());
    QCOMPARE(p.send.load(), 0);
    QCOMPARE(r.frequency->frequency, 282);
    QCOMPARE(r.frequency->failures, 1);
    QCOMPARE(r.frequency->run_mode, FrequencyMode::Automatic);
    QCOMPARE(p.f.current_frequency, 282);
    QCOMPARE(p.f.frequency_state, 1);
    QCOMPARE(r.console, QStringLiteral("成功：10 失败：1 步骤：0 状态：1 当前频率：282"));
}

// A first answer with step 0 has not started the selection: the automatic frame goes out
// again every cycle until the sensor reports step 1.
void TestParameterMachine::automatic_selection_waits_for_step_1() {
    ParameterRig p;
    p.m.start_frequency(FrequencyMode::Automatic);
    p.run(1);
    p.m.reply(frequency_reply_frame(0, 0, 1));
    QVERIFY(p.m.frequency_running());
    QCOMPARE(p.f.frequency_frame_mode, FrequencyMode::Automatic);
    QCOMPARE(p.run(2), QList<QByteArray>() << select_automatically() << select_automatically());
    p.m.reply(frequency_reply_frame(0, 1, 0));
    QCOMPARE(p.run(1), QList<QByteArray>() << query_frequency());
}

void TestParameterMachine::one_reply_ends_custom_and_restore_data() {
    QTest::addColumn<FrequencyMode>("mode");
    QTest::addColumn<int>("state");
    QTest::newRow("custom, success") << FrequencyMode::Divider << 1;
    QTest::newRow("custom, failure") << FrequencyMode::Divider << 0;
    QTest::newRow("custom, still working") << FrequencyMode::Divider << 2;
    QTest::newRow("restore, success") << FrequencyMode::RestoreDefault << 1;
    QTest::newRow("restore, no response") << FrequencyMode::RestoreDefault << 3;
}

void TestParameterMachine::one_reply_ends_custom_and_restore() {
    QFETCH(FrequencyMode, mode);
    QFETCH(int, state);
    ParameterRig p;
    p.m.divider_copy = 17;
    p.m.start_frequency(mode);
    const QByteArray frame = frequency_mode_frame(frequency_mode_number(mode), 17);
    QCOMPARE(p.run(2), QList<QByteArray>() << frame << frame);
    const auto r = p.m.reply(frequency_reply_frame(1, 0, state, 282));
    QVERIFY(r.frequency.has_value());
    QCOMPARE(r.frequency->state, state);
    QCOMPARE(r.frequency->run_mode, mode);
    QCOMPARE(p.send.load(), 0);
    QVERIFY(!p.m.frequency_running());
    QVERIFY(!p.m.frequency_stopped());
}

void TestParameterMachine::switch_output_settings_data() {
    QTest::addColumn<bool>("threshold");
    QTest::addColumn<bool>("polarity");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("answer");
    QTest::newRow("threshold") << true << false << QByteArray::fromHex("FB0503E8EB") << 0x85;
    QTest::newRow("polarity") << false << true << QByteArray::fromHex("FB06000001") << 0x86;
    // Both pressed: only the threshold goes out, and its end also ends the polarity frames.
    QTest::newRow("both") << true << true << QByteArray::fromHex("FB0503E8EB") << 0x85;
}

// A setting repeats its frame every cycle until its success answer arrives.
void TestParameterMachine::switch_output_settings() {
    QFETCH(bool, threshold);
    QFETCH(bool, polarity);
    QFETCH(QByteArray, frame);
    QFETCH(int, answer);
    ParameterRig p;
    p.m.polarity_positive = false;
    if (threshold)
        QCOMPARE(p.m.start_switch_output(SwitchSetting::Threshold, true), SwitchState::Setting);
    if (polarity)
        QCOMPARE(p.m.start_switch_output(SwitchSetting::Polarity, true), SwitchState::Setting);
    QCOMPARE(p.run(3), QList<QByteArray>() << frame << frame << frame);
    // Three sent, the third may still be answered: two went unanswered.
    QCOMPARE(p.m.unanswered_switch_output(), 2);
    // A failure changes nothing, nor does the answer of a setting that is not running.
    auto r = p.m.reply(switch_reply(answer, 1));
    QVERIFY(!r.threshold_set && !r.polarity_set);
    if (threshold != polarity) {
        r = p.m.reply(switch_reply(answer == 0x85 ? 0x86 : 0x85, 0));
        QVERIFY(!r.threshold_set && !r.polarity_set);
    }
    QCOMPARE(p.send.load(), 1);
    r = p.m.reply(switch_reply(answer, 0));
    QVERIFY(answer == 0x85 ? r.threshold_set : r.polarity_set);
    QCOMPARE(p.send.load(), 0);
    QCOMPARE(p.m.unanswered_switch_output(), 0);
    // Both pressed: the polarity setting is still marked as running.
    QCOMPARE(p.f.threshold_flag || p.f.polarity_flag, threshold && polarity);
    QVERIFY(p.run(1).isEmpty());
}

// A threshold text that is no number is refused at the button; an edit to such a text while
// setting sends nothing until it is a number again.
void TestParameterMachine::threshold_that_cannot_be_sent() {
    ParameterRig p;
    p.m.threshold_copy = -1;
    QCOMPARE(p.m.start_switch_output(SwitchSetting::Threshold, true), SwitchState::Refused);
    QVERIFY(!p.f.threshold_flag);
    QCOMPARE(p.send.load(), 0);

    p.m.threshold_copy = 1000;
    QCOMPARE(p.m.start_switch_output(SwitchSetting::Threshold, true), SwitchState::Setting);
    p.m.threshold_copy = -1;
    QVERIFY(p.run(2).isEmpty());
    p.m.threshold_copy = 0x1234;
    QCOMPARE(p.run(1), QList<QByteArray>() << switch_output_threshold(0x1234));
    QCOMPARE(p.m.start_switch_output(SwitchSetting::Threshold, false), SwitchState::Stopped);
    QCOMPARE(p.send.load(), 0);
    QVERIFY(!p.f.threshold_flag);
}

// A setting started during a frequency operation goes first; when it ends it turns periodic
// sending off, and the frequency operation, which could never end now, is cut off.
void TestParameterMachine::setting_ends_a_running_frequency_operation() {
    ParameterRig p;
    p.m.start_frequency(FrequencyMode::Query);
    p.run(3);
    p.m.start_switch_output(SwitchSetting::Polarity, true);
    QCOMPARE(p.run(20).size(), 20);  // polarity frames; no time-out meanwhile
    QCOMPARE(p.f.frequency_attempts, 3);
    QVERIFY(!p.m.end_if_frozen(true));
    p.m.reply(switch_reply(0x86, 0));
    QVERIFY(p.m.frequency_running());
    QVERIFY(p.m.end_if_frozen(true));
    QVERIFY(!p.m.frequency_running());
    QVERIFY(p.m.frequency_stopped());
    QVERIFY(!p.m.end_if_frozen(true));
    // The next operation starts clean.
    p.m.start_frequency(FrequencyMode::Automatic);
    QVERIFY(!p.m.frequency_stopped());
    QCOMPARE(p.run(1), QList<QByteArray>() << select_automatically());
}

// Answers that arrive while nothing waits for them: no flag, field or sending changes.
void TestParameterMachine::replies_nobody_waits_for_change_nothing() {
    ParameterRig p;
    p.m.start_switch_output(SwitchSetting::Polarity, true);
    auto r = p.m.reply(switch_reply(0x85, 0));  // no threshold setting runs
    QVERIFY(!r.threshold_set);
    r = p.m.reply(frequency_reply_frame(4, 0, 0, 250));  // no frequency operation runs
    QVERIFY(!r.frequency.has_value());
    QVERIFY(!r.console.isEmpty());  // still written to the console
    QCOMPARE(p.send.load(), 1);
    QCOMPARE(p.f.current_frequency, 300);
    QCOMPARE(p.f.frequency_successes, 0);
    QCOMPARE(p.run(1), QList<QByteArray>() << switch_output_polarity(true));
}

void TestParameterMachine::frozen_operations_data() {
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("line_open");
    QTest::addColumn<bool>("frozen");
    QTest::newRow("running normally") << true << true << false;
    QTest::newRow("sending turned off") << false << true << true;
    QTest::newRow("line closed") << true << false << true;
}

void TestParameterMachine::frozen_operations() {
    QFETCH(bool, sending);
    QFETCH(bool, line_open);
    QFETCH(bool, frozen);
    ParameterRig p;
    p.m.start_frequency(FrequencyMode::Divider);
    p.send = sending ? 1 : 0;
    QCOMPARE(p.m.end_if_frozen(line_open), frozen);
    QCOMPARE(p.m.frequency_running(), !frozen);
    QCOMPARE(p.m.frequency_stopped(), frozen);
    if (frozen) {
        // Nothing is sent for it any more, even once sending is on again.
        p.send = 1;
        QVERIFY(p.run(12).isEmpty());
        QCOMPARE(p.timeouts, 0);
    }
}

QTEST_APPLESS_MAIN(TestParameterMachine)
#include "tst_pure_parameter_machine.moc"
