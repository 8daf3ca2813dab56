// The serial terminal without widgets: the message built from the send box and its options,
// the expected reply, the text rendering of received bytes, and timed sending with its stop
// rules driven through the link engine with virtual time.
#include <QtTest>
#include <map>
#include <vector>

#include "link/engine_core.h"
#include "pages/terminal/terminal_core.h"
#include "support/pure/bytes.h"
#include "support/pure/virtual_line.h"

using namespace terminal;

namespace {

// The link engine with page 3's rules plugged in, on a virtual clock, and a device that
// answers every message after a short delay with bytes the test chooses.
class TimedLine : public EngineHost, public LinkClient {
  public:
    // The core gets four outputs: send bytes, report an expected reply, write a console line, and
    // tell whether the line is still busy. The lambdas capture `this` and read members that are
    // constructed after the core, such as `now`, so they may run only once construction is
    // complete.
    TimedLine()
        : core(flag,
               Outputs{[this](const QByteArray& b) { on_send(b); }, [this] { ++expected_stops; },
                       [this](const QString& l) { console_lines << l; },
                       [this] { return now < line_free; }}),
          wire(*this) {
        // The core reports a stop in the middle of a pass, and the box is unticked only after the
        // event. Comparing the two counters makes several reports in one pass lead to a single
        // untick.
        wire.after_event = [this] {
            if (expected_stops > handled_stops) {
                handled_stops = expected_stops;
                untick_after_stop();
            }
        };
        // Everything but the text keeps its default. The timing tests rely on the default period
        // of 100 ms, and the stop tests on the default expected text 12345678.
        Settings s;
        s.send_text = QStringLiteral("ping");
        core.publish(s);
    }

    // ---- the engine's host: page 3 is the client while it is current ----
    LinkClient* client() const override {
        // The override is const but the engine needs a client it can change, hence the cast. On
        // other pages there is no client, so neither timed sends nor replies reach the core.
        return page == 3 ? const_cast<TimedLine*>(this) : nullptr;
    }
    // The flag is shared with the core, so a stop made there also ends the engine's periodic
    // sending.
    bool send_enabled() const override { return flag.load() == 1; }
    void send(const QByteArray& bytes) override { on_send(bytes); }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString&) override {}

    // ---- the client, as the terminal page executes its core ----
    double cycle_seconds(double) const override { return core.cycle_seconds(); }
    // The message leaves through the core's own send output and ends in on_send(), so the engine
    // is handed empty effects and has nothing more to send.
    LinkEffects cycle_due() override {
        core.timed_send();
        return {};
    }
    // A match is reported through the core's second output, which raises expected_stops. The
    // untick follows in after_event.
    LinkEffects reply_framed(const QByteArray& reply) override {
        core.stop_on_expected(reply);
        return {};
    }

    // ---- the user ----
    void go_to_page(int p) {
        // The box is left alone on purpose of the model: after a visit to another page it can be
        // ticked while the flag is 0, a state several tests depend on.
        page = p;
        if (p == 3)
            core.entered();
        else
            flag = p == 1 ? 1 : 0;  // another page sets the flag as it needs
    }
    void tick_box(bool ticked) {
        // The core is told whether page 3 is current, because on other pages the flag belongs to
        // that page and a change of the box must not touch it.
        box = ticked;
        core.timed_box_changed(ticked, page == 3);
    }
    // Slot of expectedReplyReceived, run by the test after the pass that emitted it.
    void untick_after_stop() {
        // A box that is already clear must not produce another change, just as a real check box
        // reports nothing when its state stays the same.
        if (box)
            tick_box(false);
    }

    void run_until(double end) { wire.run_until(end); }

    // Both ways of sending end here, the core's output and the engine's send(), so `sent` holds
    // every message with its virtual time.
    void on_send(const QByteArray& bytes) {
        sent.push_back(now);
        line_free = now + busy_per_send;
        sent_bytes.push_back(bytes);
        wire.times.last_write = now;  // the send path restarts the cycle, as the port does
        // Counted after push_back, so the first message is number 1 and matches the keys of
        // `answers`.
        const int n = static_cast<int>(sent.size());
        // find() leaves the map as it is, whereas operator[] would insert an empty answer for
        // every message without one.
        auto it = answers.find(n);
        if (it != answers.end())
            wire.arrive(now + 0.005, it->second);
    }

    // The clock of these tests runs from about 100 s, so 0 means the line is free from the start.
    double line_free = 0.0;      // the port's output is busy until then
    // With 0 the line is free again in the same instant, since `now < line_free` is false when
    // both are equal.
    double busy_per_send = 0.0;  // how long one message keeps it busy
    int page = 3;
    bool box = false;
    // Must be declared before `core`, which is constructed with it. Members are initialised in the
    // order of declaration.
    NotifyingFlag flag{0};
    Core core;
    VirtualLine wire;
    // An alias for the virtual clock, so it must be declared after `wire`.
    double& now = wire.now;
    std::map<int, QByteArray> answers;  // answer to the n-th message (1-based)
    std::vector<double> sent;
    std::vector<QByteArray> sent_bytes;
    QStringList console_lines;
    int expected_stops = 0;
    int handled_stops = 0;
};

}  // namespace

// The first tests check plain functions from tables, and the later ones drive a TimedLine and
// count messages. Each timed test builds its own line, so no clock, flag or box state passes from
// one to the next.
class TestTerminal : public QObject {
    Q_OBJECT
  private slots:
    void message_data();
    void message();
    void expected_reply_data();
    void expected_reply();
    void received_text_data();
    void received_text();
    void invalid_hex_is_reported_once_per_change();

    void timed_sending_follows_the_period();
    void period_change_applies_to_the_next_message();
    void period_of_zero_sends_once_per_pass();
    void leaving_the_page_stops_and_return_needs_a_new_tick();
    void box_changed_on_another_page_leaves_the_flag();
    void stop_on_expected_reply_data();
    void stop_on_expected_reply();
    void match_while_not_sending_still_unticks();
    void edits_take_effect_with_the_next_message();
    void busy_line_skips_timed_sends();
};

// `send` and `valid` differ on purpose: an empty box is valid but sends nothing, while a bad
// hexadecimal pair clears both.
void TestTerminal::message_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("check");  // empty: no checksum appended
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    // ADD8 is the low byte of the sum, so "AB" gives 41 + 42 = 83. The Modbus CRC is appended with
    // its low byte first.
    const QString add8 = QStringLiteral("ADD8"), crc = QStringLiteral("ModbusCRC16");
    QTest::newRow("AB + ADD8") << "AB" << false << add8 << true << true << hex("414283");
    QTest::newRow("Modbus request + CRC")
        << "01 03 00 00 00 01" << true << crc << true << true << hex("010300000001840a");
    QTest::newRow("中 in GB18030")
        << QStringLiteral("中") << false << QString() << true << true << hex("d6d0");
    QTest::newRow("line break is 0x0A")
        << "a\nb" << false << QString() << true << true << hex("610a62");
    // Digits pair up from the left and a blank ends a pair, so a digit left alone stands for a
    // whole byte: "123" becomes 12 03 and "1 2" becomes 01 02.
    QTest::newRow("hex 123 -> 12 03") << "123" << true << QString() << true << true << hex("1203");
    QTest::newRow("hex 1 2 -> 01 02") << "1 2" << true << QString() << true << true << hex("0102");
    QTest::newRow("hex lower case, no blanks")
        << "abcdef" << true << QString() << true << true << hex("abcdef");
    QTest::newRow("blanks in hex: empty message")
        << "   " << true << QString() << true << true << QByteArray();
    // Blanks are not an empty box: the message has no bytes but is still sent, and its checksum is
    // that of no data, 00 for ADD8 and the starting value FFFF for the CRC.
    QTest::newRow("blanks in hex + ADD8") << "  " << true << add8 << true << true << hex("00");
    QTest::newRow("blanks in hex + CRC") << "  " << true << crc << true << true << hex("ffff");
    QTest::newRow("blanks in text are sent")
        << "  " << false << QString() << true << true << hex("2020");
    // Here the checksum is on as well, yet it must not turn an empty box into a one-byte message.
    QTest::newRow("empty box sends nothing")
        << "" << false << add8 << false << true << QByteArray();
    QTest::newRow("empty box in hex sends nothing")
        << "" << true << crc << false << true << QByteArray();
    QTest::newRow("invalid pair refused")
        << "01 0G 02" << true << add8 << false << false << QByteArray();
    QTest::newRow("invalid first pair refused")
        << "ZZ" << true << QString() << false << false << QByteArray();
    QTest::newRow("unknown checksum kind appends nothing")
        << "AB" << false << "CRC32" << true << true << hex("4142");
}

void TestTerminal::message() {
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, check);
    QFETCH(bool, send);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    SendOptions o;
    o.hex = hex;
    o.add_check = !check.isEmpty();
    // The checksum box's entries, in their order.
    o.check_kind = checksum_of_entry(
        QStringList{QStringLiteral("ADD8"), QStringLiteral("ModbusCRC16")}.indexOf(check));
    const Message m = build_message(text, o);
    QCOMPARE(m.send, send);
    QCOMPARE(m.valid, valid);
    // Compared as hexadecimal text so that a failure shows readable bytes.
    QCOMPARE(m.bytes.toHex(' '), bytes.toHex(' '));
}

// A match needs the whole reply to be equal, neither a prefix nor a part of it. Empty or invalid
// expected text must match nothing, not even an empty reply, or the stop rule could fire without a
// real match.
void TestTerminal::expected_reply_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex_display");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("matches");
    QTest::newRow("text: 12345678") << "12345678" << false << hex("3132333435363738") << true;
    QTest::newRow("hex: 12 34 56 78") << "12345678" << true << hex("12345678") << true;
    QTest::newRow("hex display: ASCII digits do not match")
        << "12345678" << true << hex("3132333435363738") << false;
    QTest::newRow("more bytes than expected")
        << "12345678" << false << hex("31323334353637380d0a") << false;
    QTest::newRow("fewer bytes than expected") << "12345678" << false << hex("31323334") << false;
    QTest::newRow("one byte differs") << "12345678" << false << hex("3132333435363739") << false;
    QTest::newRow("empty expected matches nothing") << "" << false << QByteArray() << false;
    QTest::newRow("blank hex matches nothing") << "  " << true << QByteArray() << false;
    QTest::newRow("invalid hex matches nothing") << "12 XY" << true << hex("12") << false;
    QTest::newRow("Chinese text in GB18030")
        << QStringLiteral("好") << false << hex("bac3") << true;
}

void TestTerminal::expected_reply() {
    QFETCH(QString, text);
    QFETCH(bool, hex_display);
    QFETCH(QByteArray, reply);
    QFETCH(bool, matches);
    // The namespace is spelled out because inside this class the plain name finds the test slot
    // expected_reply() and hides the function.
    QCOMPARE(reply_matches(reply, terminal::expected_reply(text, hex_display)), matches);
}

// Bytes that give no character are dropped without a placeholder: FF, a lead byte such as D6 with
// nothing after it, and NUL. Line ends pass through unchanged.
void TestTerminal::received_text_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("hello") << "hello";
    QTest::newRow("undecodable FF skipped") << hex("4142ff") << "AB";
    QTest::newRow("GB18030") << hex("d6d0cec4") << QStringLiteral("中文");
    QTest::newRow("cut-off character at the end") << hex("41d6") << "A";
    QTest::newRow("NUL carries no text") << hex("410042") << "AB";
    QTest::newRow("CR LF kept") << hex("410d0a") << "A\r\n";
}

void TestTerminal::received_text() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString got = decode_gb18030(bytes);
    QCOMPARE(got, text);
}

void TestTerminal::invalid_hex_is_reported_once_per_change() {
    NotifyingFlag flag;
    QStringList console;
    QList<QByteArray> sent;
    // The stop and busy outputs are left empty, which works here because the test calls neither
    // timed_send() nor stop_on_expected().
    Core core(flag, Outputs{[&](const QByteArray& b) { sent << b; },
                            {},
                            [&](const QString& l) { console << l; },
                            {}});
    Settings s;
    s.send.hex = true;
    // Valid, since the lone 0 counts as a byte. The first console line therefore comes from the
    // change to "0G" and not from this publish.
    s.send_text = QStringLiteral("01 0");
    core.publish(s);
    s.send_text = QStringLiteral("01 0G");
    core.publish(s);
    s.send_text = QStringLiteral("01 0GG");  // still invalid: no second line
    core.publish(s);
    QCOMPARE(console, QStringList{QStringLiteral("请输入16进制值")});
    // The console stays quiet about text that remains invalid, but each attempt to send it must
    // still be refused.
    QCOMPARE(core.send_once(), SendResult::Invalid);
    QVERIFY(sent.isEmpty());
    // The expected reply in hexadecimal is checked the same way.
    s.send_text = QStringLiteral("01");
    // The send text becomes valid in the same publish, so the second console line can come only
    // from the expected text. A bad expected text does not block sending.
    s.hex_display = true;
    s.expected_text = QStringLiteral("1 2 Q");
    core.publish(s);
    QCOMPARE(console.size(), 2);
    QCOMPARE(core.send_once(), SendResult::Sent);
    QCOMPARE(sent, QList<QByteArray>{hex("01")});
}

void TestTerminal::timed_sending_follows_the_period() {
    TimedLine line;
    line.tick_box(true);
    // The tenth message goes out at about 100.901 and the eleventh is due at 101.001, just after
    // this end.
    line.run_until(101.0005);
    // 100 ms from the first pass: 100.001, 100.101, ..., 101.001 lies outside.
    QCOMPARE(int(line.sent.size()), 10);
    // Passes are a millisecond apart, so an interval may be off by one pass, and the tolerance is
    // slightly more than that.
    for (size_t i = 1; i < line.sent.size(); ++i)
        QVERIFY(std::abs(line.sent[i] - line.sent[i - 1] - 0.1) < 0.0011);
    QCOMPARE(line.sent_bytes.front(), QByteArray("ping"));
    line.tick_box(false);
    line.run_until(102.0);
    QCOMPARE(int(line.sent.size()), 10);
}

void TestTerminal::period_change_applies_to_the_next_message() {
    TimedLine line;
    line.tick_box(true);
    // Messages go out at about 100.001, 100.101 and 100.201, so the last one is some 50 ms old
    // when the period changes.
    line.run_until(100.25);
    QCOMPARE(int(line.sent.size()), 3);
    const double previous = line.sent.back();
    line.core.timed_send_ms = 1000;  // the user types 1000 while sending
    line.run_until(102.5);
    QCOMPARE(int(line.sent.size()), 5);
    // The new period counts from the previous message, not from the moment of the edit: 100.201 is
    // followed by about 101.201 and 102.201.
    QVERIFY(std::abs(line.sent[3] - previous - 1.0) < 0.0011);
    QVERIFY(std::abs(line.sent[4] - line.sent[3] - 1.0) < 0.0011);
}

void TestTerminal::period_of_zero_sends_once_per_pass() {
    TimedLine line;
    line.core.timed_send_ms = 0;
    line.tick_box(true);
    line.run_until(100.1);
    // One message per pass, passes a millisecond apart: the engine never spins.
    QVERIFY2(line.sent.size() >= 95 && line.sent.size() <= 101,
             qPrintable(QString::number(line.sent.size())));
    // A negative period must not spin either. Only the upper limit is checked, at most about one
    // message for each of the 100 passes.
    line.core.timed_send_ms = -5;
    const size_t before = line.sent.size();
    line.run_until(100.2);
    QVERIFY(line.sent.size() - before <= 101);
}

void TestTerminal::leaving_the_page_stops_and_return_needs_a_new_tick() {
    TimedLine line;
    line.tick_box(true);
    // Four messages, at about 100.001, 100.101, 100.201 and 100.301.
    line.run_until(100.35);
    QCOMPARE(int(line.sent.size()), 4);
    line.go_to_page(2);
    line.run_until(101.0);
    QCOMPARE(int(line.sent.size()), 4);
    line.go_to_page(3);  // the box is still ticked
    QVERIFY(line.box);
    line.run_until(102.0);
    QCOMPARE(int(line.sent.size()), 4);
    // Sending resumes only through a change of the box made on page 3. The last message is long
    // past, so the first new one goes out at once, and 350 ms hold four: 4 + 4 = 8.
    line.tick_box(false);
    line.tick_box(true);
    line.run_until(102.35);
    QCOMPARE(int(line.sent.size()), 8);
}

void TestTerminal::box_changed_on_another_page_leaves_the_flag() {
    TimedLine line;
    // No time passes while page 1 is current, so the flag is checked without any message being
    // sent.
    line.go_to_page(1);  // page 1 sends periodically on its own
    QCOMPARE(line.flag.load(), 1);
    line.tick_box(true);
    line.tick_box(false);
    QCOMPARE(line.flag.load(), 1);
    // Page 2 sets the flag to 0, and ticking the box there must not raise it. Together with page 1
    // this covers both values of the flag.
    line.go_to_page(2);
    line.tick_box(true);
    QCOMPARE(line.flag.load(), 0);
    line.run_until(101.0);
    QVERIFY(line.sent.empty());  // the page-3 step runs only on page 3
}

// In 2 s at 100 ms there is room for 20 messages. A count of 3 means that the answer to the third
// message stopped the sending.
void TestTerminal::stop_on_expected_reply_data() {
    QTest::addColumn<bool>("stop_box");
    QTest::addColumn<bool>("hex_display");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("messages");  // messages sent in the 2 s
    QTest::newRow("text reply stops") << true << false << hex("3132333435363738") << 3;
    QTest::newRow("hex reply stops with HEX显示") << true << true << hex("12345678") << 3;
    QTest::newRow("reply with CR LF does not stop")
        << true << false << hex("31323334353637380d0a") << 20;
    QTest::newRow("ASCII digits do not stop with HEX显示")
        << true << true << hex("3132333435363738") << 20;
    QTest::newRow("stop box unticked") << false << false << hex("3132333435363738") << 20;
}

void TestTerminal::stop_on_expected_reply() {
    QFETCH(bool, stop_box);
    QFETCH(bool, hex_display);
    QFETCH(QByteArray, answer);
    QFETCH(int, messages);
    TimedLine line;
    // Starts from the published settings, so the message text and the default expected text stay
    // in force.
    Settings s = line.core.settings();
    s.stop_on_reply = stop_box;
    s.hex_display = hex_display;
    line.core.publish(s);
    line.answers[1] = hex("3939");  // "99": not the expected reply
    line.answers[3] = answer;
    line.tick_box(true);
    // The twentieth message goes out at about 101.901 and the next is due at 102.001, so the end
    // lies between them.
    line.run_until(101.9995);
    QCOMPARE(int(line.sent.size()), messages);
    const bool stopped = messages < 20;
    // The report, the box and the flag must agree: after a stop there is one report, the box is
    // clear and the flag is 0. Otherwise there is none and both stay on.
    QCOMPARE(line.expected_stops, stopped ? 1 : 0);
    QCOMPARE(line.box, !stopped);
    QCOMPARE(line.flag.load(), stopped ? 0 : 1);
}

void TestTerminal::match_while_not_sending_still_unticks() {
    TimedLine line;
    Settings s = line.core.settings();
    s.stop_on_reply = true;
    line.core.publish(s);
    // No time runs between the tick and leaving the page, so nothing is sent before the flag drops
    // to 0.
    line.tick_box(true);
    line.go_to_page(2);
    line.go_to_page(3);  // box still ticked, flag 0
    line.wire.arrive(100.5, QByteArray("12345678"));
    line.run_until(101.0);
    QVERIFY(line.sent.empty());
    // The reply is checked even though nothing is being sent, so the stop is reported and the box,
    // still ticked from before, is cleared.
    QCOMPARE(line.expected_stops, 1);
    QVERIFY(!line.box);
    QCOMPARE(line.flag.load(), 0);
}

void TestTerminal::edits_take_effect_with_the_next_message() {
    TimedLine line;
    line.tick_box(true);
    // Two messages are out, at about 100.001 and 100.101. The settings published next must show in
    // the third, at about 100.201, without a new tick.
    line.run_until(100.15);
    QCOMPARE(int(line.sent.size()), 2);
    Settings s = line.core.settings();
    s.send_text = QStringLiteral("01 02");
    s.send.hex = true;
    s.send.add_check = true;
    s.send.check_kind = Checksum::ModbusCrc16;
    line.core.publish(s);
    line.run_until(100.25);
    QCOMPARE(int(line.sent.size()), 3);
    // The text is now read as the bytes 01 02, followed by their CRC with the low byte first.
    QCOMPARE(line.sent_bytes.back(), QByteArray("\x01\x02") + hex("81e1"));
    // Emptying the box: the cycles go on and send nothing.
    s.send_text.clear();
    // The checksum option is still on, so this also shows that an empty box sends no lone checksum
    // during timed sending.
    line.core.publish(s);
    line.run_until(100.65);
    QCOMPARE(int(line.sent.size()), 3);
}

void TestTerminal::busy_line_skips_timed_sends() {
    TimedLine line;
    line.core.timed_send_ms = 0;
    // A period of 0 would allow a message per pass, so the busy line alone sets the pace: 100 ms
    // at 10 ms each gives about ten messages.
    line.busy_per_send = 0.010;  // each message takes 10 ms on the line
    line.tick_box(true);
    line.run_until(100.1);
    // Passes come every millisecond, but a message goes out only once the line is free.
    QVERIFY2(line.sent.size() >= 9 && line.sent.size() <= 11,
             qPrintable(QString::number(line.sent.size())));
    // The button is not held back: the user asked for that message.
    line.line_free = line.now + 10.0;
    // The line was just marked busy for 10 s. send_once() must get through all the same and add
    // exactly one message.
    const size_t before = line.sent.size();
    QCOMPARE(line.core.send_once(), SendResult::Sent);
    QCOMPARE(line.sent.size(), before + 1);
    // The send above reset line_free to 10 ms from now. Virtual time has not moved since, so the
    // line is still busy and the timed send is skipped.
    QCOMPARE(line.core.timed_send(), SendResult::Busy);
}

// No application object is created, which is enough because the tests advance time through the
// virtual clock and not through Qt timers.
QTEST_APPLESS_MAIN(TestTerminal)
#include "tst_pure_terminal.moc"
