// The distance machine: its protocol table, the command each protocol sends, the rule for when
// it sends and the reading of its replies, run by the link engine on virtual time as the page
// and `sensor-cli distance` run it; the rule for a missing reply on the same virtual time.
#include <QtTest>
#include <array>
#include <vector>

#include "frames/frames.h"
#include "link/engine_core.h"
#include "pages/distance/distance_machine.h"
#include "support/pure/bytes.h"
#include "support/pure/virtual_line.h"

using Values = std::array<int, 4>;
Q_DECLARE_METATYPE(Values)

namespace {

// The engine on a virtual clock serving one executor of the machine, as the page does: each
// cycle sends what the machine gives and notes a missing reply, each reply is read by it. The
// line answers every command after 20 ms with `answer`, when there is one, except every
// `drop_every`-th command.
class Line : public EngineHost, public LinkClient {
  public:
    explicit Line(const DistanceSettings& settings) : wire(*this) { machine.apply(settings); }

    LinkClient* client() const override { return const_cast<Line*>(this); }
    bool send_enabled() const override { return enabled; }
    void send(const QByteArray& bytes) override {
        sent.push_back(bytes);
        sent_at.push_back(now);
        const bool dropped = drop_every > 0 && int(sent.size()) % drop_every == 0;
        if (!answer.isEmpty() && !dropped)
            wire.arrive(now + 0.02, answer);
    }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString&) override {}

    LinkEffects cycle_due() override {
        const DistanceCycle cycle = machine.cycle(now);
        if (cycle.missing_since)
            missing.push_back(*cycle.missing_since);
        return LinkEffects::sending(cycle.command);
    }
    LinkEffects reply_framed(const QByteArray& reply) override {
        if (const distance_frames::Reading r = machine.take(reply))
            readings.push_back(*r);
        return {};
    }
    double cycle_seconds(double) const override { return machine.cycle_seconds(); }

    void run_until(double end) { wire.run_until(end); }

    DistanceMachine machine;
    bool enabled = false;
    QByteArray answer;
    int drop_every = 0;
    VirtualLine wire;
    double& now = wire.now;
    LinkBuffers& buffers = wire.buffers;
    std::vector<QByteArray> sent;
    std::vector<double> sent_at;
    std::vector<Values> readings;
    std::vector<double> missing;  // the send time of each command whose reply went missing
};

DistanceSettings protocol(const char* name) {
    DistanceSettings s;
    s.mode = *distance_protocols::mode_named(QString::fromLatin1(name));
    s.trigger_command = QStringLiteral("01 03 01 01 00 01 D4 36");
    return s;
}

}  // namespace

class TstPureDistanceMachine : public QObject {
    Q_OBJECT
  private slots:
    void protocol_table();
    void protocols_on_the_line_data();
    void protocols_on_the_line();
    void settings_reach_the_reading_data();
    void settings_reach_the_reading();
    void missing_replies_data();
    void missing_replies();
    void missing_reply_across_a_pause_data();
    void missing_reply_across_a_pause();
};

void TstPureDistanceMachine::protocol_table() {
    using namespace distance_protocols;
    struct Row {
        const char* name;
        DistanceMode mode;
        const char* key;
        bool address;
        int displays_for_count_2;
    };
    // In the protocol box's order.
    const Row rows[] = {{"auto", DistanceMode::Automatic, "自动串口", false, 1},
                        {"triggered", DistanceMode::Triggered, "受控串口", false, 1},
                        {"modbus", DistanceMode::ModbusMonitor, "modbus", true, 1},
                        {"qxv", DistanceMode::Qxv, "QXV协议", true, 1},
                        {"four-auto", DistanceMode::FourAutomatic, "一拖四自动", false, 4},
                        {"four-triggered", DistanceMode::FourTriggered, "一拖四受控", false, 4},
                        {"custom", DistanceMode::Custom, "自定义协议", false, 2}};
    QCOMPARE(int(table().size()), kCount);
    QCOMPARE(text_keys().size(), kCount);
    for (int entry = 0; entry < kCount; ++entry) {
        const Row& r = rows[entry];
        QCOMPARE(mode_of_entry(entry), std::optional<DistanceMode>(r.mode));
        QCOMPARE(entry_of_mode(r.mode), entry);
        QCOMPARE(mode_named(QString::fromLatin1(r.name)), std::optional<DistanceMode>(r.mode));
        QCOMPARE(text_keys().at(entry), QString::fromUtf8(r.key));
        QCOMPARE(address_enabled(r.mode), r.address);
        QCOMPARE(period_enabled(r.mode), sends_when_chosen(r.mode));
        QCOMPARE(is_custom(r.mode), r.mode == DistanceMode::Custom);
        QCOMPARE(displays_shown(r.mode, 2), r.displays_for_count_2);
    }
    QVERIFY(!mode_of_entry(-1));
    QVERIFY(!mode_of_entry(7));
    // No protocol has the number 3.
    QCOMPARE(entry_of_mode(static_cast<DistanceMode>(3)), -1);
    QVERIFY(!mode_named(QStringLiteral("Auto")));
    QVERIFY(!mode_named(QString()));
    QCOMPARE(displays_shown(DistanceMode::Custom, 0), 1);
    QCOMPARE(displays_shown(DistanceMode::Custom, 9), 4);
}

// Each protocol for two seconds at a 500 ms period, with sending as the page's rule leaves it
// once the dialog's values are applied: what goes out every cycle, and whether it goes out.
void TstPureDistanceMachine::protocols_on_the_line_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("trigger_ticked");
    QTest::addColumn<QString>("trigger_text");
    QTest::addColumn<bool>("sends");  // periodic sending on after the apply step
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("frames_sent");
    const QString fallback = QStringLiteral("01 03 01 01 00 01 D4 36");
    const QByteArray modbus_read = hex("FF03010000019028");
    QTest::newRow("auto listens") << "auto" << false << fallback << false << QByteArray() << 0;
    QTest::newRow("auto, trigger ticked: cycles without a command")
        << "auto" << true << fallback << true << QByteArray() << 0;
    QTest::newRow("triggered sends FF")
        << "triggered" << false << fallback << true << hex("FF") << 5;
    // The monitor listens to someone else's traffic unless the trigger box is ticked.
    QTest::newRow("modbus without the trigger listens")
        << "modbus" << false << fallback << false << modbus_read << 0;
    QTest::newRow("modbus with the trigger reads register 0100")
        << "modbus" << true << fallback << true << modbus_read << 5;
    QTest::newRow("qxv queries address 1")
        << "qxv" << false << fallback << true << hex("55AA010101") << 5;
    QTest::newRow("four-auto listens")
        << "four-auto" << false << fallback << false << QByteArray() << 0;
    QTest::newRow("four-triggered sends FF")
        << "four-triggered" << false << fallback << true << hex("FF") << 5;
    QTest::newRow("custom without the trigger listens")
        << "custom" << false << fallback << false << hex("010301010001D436") << 0;
    QTest::newRow("custom sends the trigger command")
        << "custom" << true << fallback << true << hex("010301010001D436") << 5;
    QTest::newRow("custom, empty command: cycles, nothing sent")
        << "custom" << true << QString() << true << QByteArray() << 0;
    QTest::newRow("custom, invalid hex: never sent")
        << "custom" << true << QStringLiteral("01 0G 03") << true << QByteArray() << 0;
}

void TstPureDistanceMachine::protocols_on_the_line() {
    QFETCH(QString, name);
    QFETCH(bool, trigger_ticked);
    QFETCH(QString, trigger_text);
    QFETCH(bool, sends);
    QFETCH(QByteArray, command);
    QFETCH(int, frames_sent);
    DistanceSettings s = protocol(name.toLatin1().constData());
    s.trigger_ticked = trigger_ticked;
    s.trigger_command = trigger_text;
    s.cycle_seconds = 0.5;
    Line line(s);
    QCOMPARE(line.machine.command(), command);
    QCOMPARE(distance_protocols::sends_when_applied(s.mode, trigger_ticked), sends);
    // The command line's executor polls only when a command goes out every cycle.
    QCOMPARE(line.machine.polls(), sends && !command.isEmpty());

    line.enabled = distance_protocols::sends_when_applied(s.mode, s.trigger_ticked);
    line.run_until(102.0 + 0.002);
    QCOMPARE(int(line.sent.size()), frames_sent);
    for (const QByteArray& frame : line.sent)
        QCOMPARE(frame, command);
    // Cycles count whether or not a command goes out.
    QCOMPARE(line.buffers.tx_count.load(), sends ? 5 : 0);
}

// The reading uses the settings as the dialog published them: the Modbus monitor checks the
// address box as it stands, the QXV reply the address as applied, the custom decoder the
// applied layout. A reply that fails its check gives nothing.
void TstPureDistanceMachine::settings_reach_the_reading_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("monitor_address");
    QTest::addColumn<int>("qxv_address");
    QTest::addColumn<int>("value_count");
    QTest::addColumn<int>("value_bits");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("read");
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("displays");
    const QByteArray from_5 = frames::append_crc(hex("05030204D2"));
    QTest::newRow("monitor: the typed address")
        << "modbus" << 5 << 1 << 1 << 8 << from_5 << true << Values{1234, 0, 0, 0} << 1;
    QTest::newRow("monitor: not the applied address")
        << "modbus" << 1 << 5 << 1 << 8 << from_5 << false << Values{} << 1;
    QTest::newRow("qxv: the applied address")
        << "qxv" << 1 << 5 << 1 << 8 << hex("55AA050104D2DB") << true << Values{1234, 0, 0, 0} << 1;
    QTest::newRow("qxv: not the typed address")
        << "qxv" << 5 << 1 << 1 << 8 << hex("55AA050104D2DB") << false << Values{} << 1;
    QTest::newRow("custom: two 16-bit values")
        << "custom" << 1 << 1 << 2 << 16 << hex("010304006400") << true << Values{772, 100, 0, 0}
        << 2;
    QTest::newRow("custom: a reply one byte short")
        << "custom" << 1 << 1 << 2 << 16 << hex("0103040064") << false << Values{} << 2;
    QTest::newRow("four-triggered: four displays")
        << "four-triggered" << 1 << 1 << 1 << 8 << hex("FF006400C8012C0190E9") << true
        << Values{100, 200, 300, 400} << 4;
    QTest::newRow("triggered: a bad checksum")
        << "triggered" << 1 << 1 << 1 << 8 << hex("FF04D2D6") << false << Values{} << 1;
}

void TstPureDistanceMachine::settings_reach_the_reading() {
    QFETCH(QString, name);
    QFETCH(int, monitor_address);
    QFETCH(int, qxv_address);
    QFETCH(int, value_count);
    QFETCH(int, value_bits);
    QFETCH(QByteArray, answer);
    QFETCH(bool, read);
    QFETCH(Values, values);
    QFETCH(int, displays);
    DistanceSettings s = protocol(name.toLatin1().constData());
    s.trigger_ticked = true;
    s.monitor_address = monitor_address;
    s.qxv_address = qxv_address;
    s.layout.value_count = value_count;
    s.layout.value_bits = value_bits;
    s.layout.value_offset = 1;  // the custom rows read from the byte after the address
    Line line(s);
    QCOMPARE(line.machine.displays(), displays);
    line.answer = answer;
    line.enabled = true;
    line.run_until(100.1);
    QCOMPARE(int(line.sent.size()), 1);
    QCOMPARE(int(line.readings.size()), read ? 1 : 0);
    if (read)
        QCOMPARE(line.readings.front(), values);
}

void TstPureDistanceMachine::missing_replies_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("drop_every");
    QTest::addColumn<bool>("all_missing");

    const QByteArray distance = hex("FF04D2D5");
    QTest::newRow("every command answered") << "triggered" << distance << 0 << false;
    QTest::newRow("every third reply lost") << "triggered" << distance << 3 << false;
    QTest::newRow("every reply lost") << "triggered" << distance << 1 << true;
    QTest::newRow("a reply with a bad check is missing")
        << "triggered" << hex("FF04D2D6") << 0 << true;
    QTest::newRow("four-channel replies, every second lost")
        << "four-triggered" << hex("FF006400C8012C0190E9") << 2 << false;
    QTest::newRow("a listening protocol misses nothing") << "auto" << QByteArray() << 0 << false;
}

// A command went out and no valid reading came before the next command: its reply is missing,
// counted at the next command with the time the lost one went out.
void TstPureDistanceMachine::missing_replies() {
    QFETCH(QString, name);
    QFETCH(QByteArray, answer);
    QFETCH(int, drop_every);
    QFETCH(bool, all_missing);

    DistanceSettings s = protocol(name.toLatin1().constData());
    s.cycle_seconds = 0.1;
    Line line(s);
    line.answer = answer;
    line.drop_every = drop_every;
    line.enabled = true;
    line.run_until(102.05);

    std::vector<double> expected;
    const int sent = int(line.sent_at.size());
    // The last command's reply is judged only when another command follows it.
    for (int i = 0; i + 1 < sent; ++i) {
        const bool lost = all_missing || (drop_every > 0 && (i + 1) % drop_every == 0);
        if (lost)
            expected.push_back(line.sent_at[std::size_t(i)]);
    }
    QCOMPARE(line.missing, expected);
    if (!line.machine.polls())
        QCOMPARE(sent, 0);
    else
        QVERIFY(sent >= 20);
}

void TstPureDistanceMachine::missing_reply_across_a_pause_data() {
    QTest::addColumn<double>("pause");
    QTest::addColumn<int>("missing");
    // With a cycle of 0.1 s a command older than 0.3 s is not counted.
    QTest::newRow("a short pause: still counted") << 0.05 << 1;
    QTest::newRow("a long pause: not counted") << 1.0 << 0;
}

// Sending stops (the page was left, the port closed) right after a command whose reply never
// came; when sending resumes, that command counts only when it is recent.
void TstPureDistanceMachine::missing_reply_across_a_pause() {
    QFETCH(double, pause);
    QFETCH(int, missing);

    DistanceSettings s = protocol("triggered");
    s.cycle_seconds = 0.1;
    Line line(s);
    line.answer = hex("FF04D2D5");
    line.enabled = true;
    line.run_until(100.55);
    QVERIFY(line.missing.empty());
    // The next command goes unanswered, and sending stops right after it.
    line.answer.clear();
    const std::size_t before = line.sent.size();
    while (line.sent.size() == before)
        line.run_until(line.now + 0.001);
    const double lost_at = line.sent_at.back();
    line.enabled = false;
    line.run_until(line.now + pause);
    line.answer = hex("FF04D2D5");
    line.enabled = true;
    line.run_until(line.now + 0.5);

    QCOMPARE(int(line.missing.size()), missing);
    if (missing > 0)
        QCOMPARE(line.missing.front(), lost_at);
}

QTEST_APPLESS_MAIN(TstPureDistanceMachine)
#include "tst_pure_distance_machine.moc"
