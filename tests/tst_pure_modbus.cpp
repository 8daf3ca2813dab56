// The register page's reading and writing under virtual time: the reply check, reading in
// turn with skipped rows and the pause at the end of a pass, the reply-driven pace against
// the simulated sensor, and the write repeated until its echo.
#include <QtTest>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frames/frames.h"
#include "frames/reply_problem.h"
#include "link/engine_core.h"
#include "pages/modbus/modbus_poller.h"
#include "sim/sim_engine.h"
#include "support/pure/bytes.h"
#include "support/pure/virtual_line.h"

namespace {

using Entry = ModbusPoller::PollEntry;
using PollState = ModbusPoller::PollState;

Entry reg(const char* number, const char* rw = "只读") {
    return {QString::fromUtf8(number), QString::fromUtf8(rw)};
}

// The model editor's three default rows.
std::vector<Entry> default_model() {
    return {reg("100"), reg("101"), reg("200", "读写")};
}

// The program's engine and the page's poller on one side of a 9600-baud line, optionally the
// simulated sensor on the other, all under one virtual clock. Each frame is delivered whole at
// the time its last byte arrives.
class Bus : public EngineHost, public LinkClient {
  public:
    static constexpr int kBaud = 9600;

    explicit Bus(std::optional<sim::SimConfig> sensor_config = std::nullopt) : wire(*this) {
        if (sensor_config)
            wire.sensor = std::make_unique<sim::SimEngine>(*sensor_config);
        wire.hear = [this](const std::vector<sim::SimOutput>& outs) { take(outs); };
    }

    // ---- the engine's host: the poller's page is the client ----
    LinkClient* client() const override { return const_cast<Bus*>(this); }
    bool send_enabled() const override { return enabled; }
    void send(const QByteArray& frame) override {
        sent.push_back({now, frame});
        wire.reach_far_end(now + sim::SimEngine::line_time(frame.size(), kBaud), frame, kBaud);
    }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString&) override {}

    // ---- the client, as the register page executes the poller ----
    double cycle_seconds(double) const override { return period; }
    LinkEffects cycle_due() override {
        const ModbusPoller::Command c = poller.cmd_step(slave);
        writing_shown += !c.frame.isEmpty() && c.writing ? 1 : 0;
        return LinkEffects::sending(c.frame);
    }
    LinkEffects reply_framed(const QByteArray& reply) override {
        const ModbusPoller::ReplyEffect e = poller.reply_step(reply, slave);
        if (e.cell)
            cells.push_back(*e.cell);
        closes += e.write_echoed ? 1 : 0;
        LinkEffects effects;
        effects.next_cycle_now = e.send_next_now;
        return effects;
    }

    void reply_at(double t, const QByteArray& bytes) { wire.arrive(t, bytes); }

    void run_until(double end) { wire.run_until(end); }

    // Register numbers of the requests sent, with their function code.
    QStringList requests() const {
        QStringList out;
        for (const auto& [t, frame] : sent)
            out << QStringLiteral("%1:%2")
                       .arg(int(frame.at(1)))
                       .arg(QString::fromLatin1(frame.mid(2, 2).toHex()));
        return out;
    }

    VirtualLine wire;
    double& now = wire.now;
    bool enabled = true;
    double period = 0.5;
    std::optional<int> slave = 1;
    ModbusPoller poller;
    std::vector<std::pair<double, QByteArray>> sent;
    std::vector<ModbusPoller::Cell> cells;
    int closes = 0;
    int writing_shown = 0;

  private:
    void take(const std::vector<sim::SimOutput>& outs) {
        for (const sim::SimOutput& o : outs) {
            const double start = std::max(o.start, sensor_free_);
            sensor_free_ = start + sim::SimEngine::line_time(o.bytes.size(), o.baud);
            wire.arrive(sensor_free_, o.bytes);
        }
    }

    double sensor_free_ = 0.0;
};

sim::SimConfig prompt_sensor() {
    sim::SimConfig c;
    c.fixed_distance = 1234;
    c.modbus_prompt = true;
    c.reply_delay_ms = 0.0;
    return c;
}

}  // namespace

class TestModbus : public QObject {
    Q_OBJECT
  private slots:
    void reply_check_data();
    void reply_check();
    void unanswered_request_named_data();
    void unanswered_request_named();
    void reads_in_turn_skipping_rows_and_pausing_at_the_end();
    void empty_list_and_empty_address_send_nothing();
    void prompt_sensor_is_read_at_its_own_pace();
    void late_reply_goes_to_the_newer_row();
    void unanswered_rows_are_named_at_the_next_cycle();
    void write_until_echo_then_read_back();
    void echo_for_another_register_repeats_the_write();
    void write_value_data();
    void write_value();
    void which_cells_open_the_write_data();
    void which_cells_open_the_write();
    void reloading_keeps_a_valid_position();
};

void TestModbus::reply_check_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("slave");  // -1: the address box is empty
    QTest::addColumn<int>("index");  // row_index when the reply arrives
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("row");  // -1: no row is written
    QTest::addColumn<QString>("text");

    QTest::newRow("good") << hex("01 03 02 04 D2 3A D9") << 1 << 1 << true << 0 << "1234";
    QTest::newRow("bad CRC") << hex("01 03 02 04 D2 3A D8") << 1 << 1 << false << -1 << "";
    QTest::newRow("other address")
        << frames::append_crc(hex("02 03 02 04 D2")) << 1 << 1 << false << -1 << "";
    QTest::newRow("0xFF while set to 1")
        << frames::append_crc(hex("FF 03 02 00 07")) << 1 << 2 << true << 1 << "7";
    QTest::newRow("exception reply")
        << frames::append_crc(hex("01 83 02")) << 1 << 1 << false << -1 << "";
    QTest::newRow("six bytes") << frames::append_crc(hex("01 03 02 04")) << 1 << 1 << false << -1
                               << "";
    QTest::newRow("unsigned value")
        << frames::append_crc(hex("01 03 02 FF FE")) << 1 << 3 << true << 2 << "65534";
    QTest::newRow("value before the CRC of a longer reply")
        << frames::append_crc(hex("01 03 04 00 01 00 02")) << 1 << 1 << true << 0 << "2";
    QTest::newRow("no row at position 0")
        << hex("01 03 02 04 D2 3A D9") << 1 << 0 << true << -1 << "";
    QTest::newRow("empty address box refuses the sensor's own address")
        << hex("01 03 02 04 D2 3A D9") << -1 << 1 << false << -1 << "";
    QTest::newRow("empty address box still takes 0xFF")
        << frames::append_crc(hex("FF 03 02 00 07")) << -1 << 1 << true << 0 << "7";
}

// The end-form check: length, CRC over all but the last two bytes, address 0xFF or the box's.
void TestModbus::reply_check() {
    QFETCH(QByteArray, reply);
    QFETCH(int, slave);
    QFETCH(int, index);
    QFETCH(bool, accepted);
    QFETCH(int, row);
    QFETCH(QString, text);
    ModbusPoller p;
    p.set_polling_list(default_model());
    p.row_index = index;
    const ModbusPoller::ReplyEffect e =
        p.reply_step(reply, slave < 0 ? std::nullopt : std::optional<int>(slave));
    QCOMPARE(e.send_next_now, accepted);
    QCOMPARE(e.cell.has_value(), row >= 0);
    if (e.cell) {
        QCOMPARE(e.cell->row, row);
        QCOMPARE(e.cell->text, text);
    }
    QVERIFY(!e.write_echoed);
    QCOMPARE(p.row_index, index);
}

// No sensor: one request per period, rows without a usable number skipped, and one period
// without a request when the end of the list is reached.
void TestModbus::reads_in_turn_skipping_rows_and_pausing_at_the_end() {
    Bus bus;
    bus.poller.set_polling_list(
        {reg("100"), Entry{std::nullopt, QStringLiteral("只读")}, reg("12G"), reg("101")});
    bus.run_until(101.6);
    QCOMPARE(bus.requests(), QStringList({"3:0100", "3:0101", "3:0100"}));
    QCOMPARE(bus.sent[0].second, hex("01 03 01 00 00 01 85 F6"));
    const double t0 = bus.sent[0].first;
    QVERIFY(std::abs(bus.sent[1].first - t0 - 0.5) < 0.002);
    QVERIFY(std::abs(bus.sent[2].first - t0 - 1.5) < 0.002);  // 1.0: the cycle without a request
}

void TestModbus::empty_list_and_empty_address_send_nothing() {
    Bus bus;
    bus.run_until(102.0);
    QVERIFY(bus.sent.empty());
    QCOMPARE(bus.poller.row_index, 0);

    Bus quiet;
    quiet.poller.set_polling_list(default_model());
    quiet.slave = std::nullopt;
    quiet.run_until(102.0);
    QVERIFY(quiet.sent.empty());
    // Typing an address resumes at the first register.
    quiet.slave = 1;
    quiet.run_until(102.6);
    QCOMPARE(quiet.requests(), QStringList({"3:0100", "3:0101"}));
}

// An answered request lets the next one go at once; the pass then ends with one full period
// without a request. The values are the sensor's.
void TestModbus::prompt_sensor_is_read_at_its_own_pace() {
    Bus bus(prompt_sensor());
    bus.poller.set_polling_list(default_model());
    bus.run_until(100.4);
    QCOMPARE(bus.requests(), QStringList({"3:0100", "3:0101", "3:0200"}));
    QCOMPARE(int(bus.cells.size()), 3);
    QCOMPARE(bus.cells[0].row, 0);
    QCOMPARE(bus.cells[0].text, QStringLiteral("1234"));
    QCOMPARE(bus.cells[1].text, QStringLiteral("1234"));
    QCOMPARE(bus.cells[2].row, 2);
    QCOMPARE(bus.cells[2].text, QStringLiteral("1"));
    // 8 + 7 bytes on the line and the 10 ms gap, plus at most a couple of milliseconds.
    const double turn = bus.sent[1].first - bus.sent[0].first;
    QVERIFY2(turn >= 0.0256 && turn < 0.029, qPrintable(QString::number(turn)));
    // The end-of-pass cycle starts at the last reply and lasts a whole period.
    bus.run_until(100.6);
    QCOMPARE(bus.sent.size(), std::size_t(4));
    QVERIFY(bus.sent[3].first - bus.sent[2].first > 0.5);
}

void TestModbus::late_reply_goes_to_the_newer_row() {
    Bus bus;
    bus.poller.set_polling_list(default_model());
    bus.run_until(100.6);  // requests for 0100 at 100.0 and 0101 at 100.5
    bus.reply_at(100.55, frames::append_crc(hex("01 03 02 00 2A")));
    bus.run_until(100.7);
    QCOMPARE(int(bus.cells.size()), 1);
    QCOMPARE(bus.cells[0].row, 1);
    QCOMPARE(bus.cells[0].text, QStringLiteral("42"));
}

// A read request without a value by the next cycle names its row (the end-of-pass cycle names
// the last one); a value in time names none, and a pause for a write forgets the request.
void TestModbus::unanswered_rows_are_named_at_the_next_cycle() {
    ModbusPoller p;
    p.set_polling_list(default_model());
    ModbusPoller::Command c = p.cmd_step(1);  // 0100
    QVERIFY(!c.unanswered_row);
    c = p.cmd_step(1);  // 0101; 0100 got nothing
    QCOMPARE(c.unanswered_row, std::optional<int>(0));
    QVERIFY(p.reply_step(frames::append_crc(hex("01 03 02 00 2A")), 1).cell);
    c = p.cmd_step(1);  // 0200; 0101 answered
    QVERIFY(!c.unanswered_row);
    c = p.cmd_step(1);  // the end of the pass
    QVERIFY(c.frame.isEmpty());
    QCOMPARE(c.unanswered_row, std::optional<int>(2));
    c = p.cmd_step(1);
    QVERIFY(!c.unanswered_row);
    QVERIFY(p.pause_for_write(2));
    QVERIFY(!p.cmd_step(1).unanswered_row);
    // A new model: no row of the old one is named.
    p.resume_reading();
    p.cmd_step(1);
    p.set_polling_list(default_model());
    QVERIFY(!p.cmd_step(1).unanswered_row);
}

// -1 goes out as FF FF, the sensor's echo shows 65535 in the row, the dialog is told to
// close, and the written register is the next one read.
void TestModbus::write_until_echo_then_read_back() {
    Bus bus(prompt_sensor());
    bus.poller.set_polling_list(default_model());
    bus.run_until(100.4);  // one pass read
    QVERIFY(bus.poller.pause_for_write(2));
    QCOMPARE(bus.poller.poll_state, PollState::Paused);
    bus.enabled = false;  // the dialog is open: nothing goes out
    bus.run_until(101.5);
    QCOMPARE(bus.sent.size(), std::size_t(3));
    const std::size_t before = bus.sent.size();
    bus.cells.clear();
    QVERIFY(bus.poller.start_write(RegisterWrite{2, -1}));
    bus.enabled = true;
    bus.run_until(101.6);
    QCOMPARE(bus.sent[before].second, frames::append_crc(hex("01 06 02 00 FF FF")));
    QCOMPARE(bus.writing_shown, 1);
    QCOMPARE(bus.closes, 1);
    QCOMPARE(bus.poller.poll_state, PollState::Reading);
    QCOMPARE(bus.cells.front().row, 2);
    QCOMPARE(bus.cells.front().text, QStringLiteral("65535"));
    QCOMPARE(bus.wire.sensor->stats().registers.at(0x0200), 0xFFFF);
    // Dialog closed: reading resumes with the written register.
    bus.poller.resume_reading();
    bus.run_until(101.7);
    QCOMPARE(bus.requests().at(int(before) + 1), QStringLiteral("3:0200"));
    QCOMPARE(bus.cells.back().text, QStringLiteral("65535"));
}

// A matching echo is byte 1 = 06 and the register written; anything else leaves the write in
// progress and it is sent again one period later, for as long as it takes.
void TestModbus::echo_for_another_register_repeats_the_write() {
    Bus bus;
    bus.poller.set_polling_list(default_model());
    QVERIFY(bus.poller.start_write(RegisterWrite{2, 7}));
    bus.run_until(100.1);
    QCOMPARE(bus.requests(), QStringList({"6:0200"}));
    bus.reply_at(100.02, frames::append_crc(hex("01 06 02 01 00 07")));  // another register
    bus.reply_at(100.2, frames::append_crc(hex("01 03 02 00 07")));      // not an echo
    bus.run_until(101.6);
    QCOMPARE(bus.requests(), QStringList({"6:0200", "6:0200", "6:0200", "6:0200"}));
    QVERIFY(std::abs(bus.sent[1].first - 100.5) < 0.002);
    QCOMPARE(bus.poller.poll_state, PollState::Writing);
    QVERIFY(bus.cells.empty());
    QCOMPARE(bus.closes, 0);
    QCOMPARE(bus.writing_shown, 4);
    bus.reply_at(101.62, frames::append_crc(hex("FF 06 02 00 00 07")));
    bus.run_until(101.7);
    QCOMPARE(bus.closes, 1);
    QCOMPARE(bus.poller.poll_state, PollState::Reading);
    QCOMPARE(bus.cells.back().row, 2);
    QCOMPARE(bus.cells.back().text, QStringLiteral("7"));
}

void TestModbus::write_value_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("-1") << "-1" << true << -1;
    QTest::newRow("lowest") << "-32768" << true << -32768;
    QTest::newRow("highest") << "65535" << true << 65535;
    QTest::newRow("spaces around") << " 12 " << true << 12;
    QTest::newRow("too high") << "65536" << false << 0;
    QTest::newRow("too low") << "-32769" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("text") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0;
}

// A value that does not fit a register is refused, by its text and as a number, and the state
// does not move.
void TestModbus::write_value() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QCOMPARE(ModbusPoller::write_value(typed).has_value(), ok);
    if (ok)
        QCOMPARE(*ModbusPoller::write_value(typed), value);
    ModbusPoller p;
    p.set_polling_list(default_model());
    QVERIFY(p.pause_for_write(2));
    QCOMPARE(p.start_write(RegisterWrite{2, ok ? value : 65536}), ok);
    QCOMPARE(p.poll_state, ok ? PollState::Writing : PollState::Paused);
    QVERIFY(!p.start_write(RegisterWrite{2, -32769}));
}

void TestModbus::which_cells_open_the_write_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("opens");
    QTest::newRow("read-write") << 2 << true;
    QTest::newRow("RW in English") << 3 << true;
    QTest::newRow("read-only") << 0 << false;
    QTest::newRow("read-write without a number") << 4 << false;
    QTest::newRow("read-write with a bad number") << 5 << false;
    QTest::newRow("past the end") << 6 << false;
    QTest::newRow("before the first") << -1 << false;
}

void TestModbus::which_cells_open_the_write() {
    QFETCH(int, row);
    QFETCH(bool, opens);
    ModbusPoller p;
    p.set_polling_list({reg("100"), reg("101"), reg("200", "读写"), reg("201", "RW"),
                        Entry{std::nullopt, QStringLiteral("读写")}, reg("XYZ", "读写")});
    p.row_index = 1;
    QCOMPARE(p.pause_for_write(row), opens);
    QCOMPARE(p.poll_state, opens ? PollState::Paused : PollState::Reading);
    QCOMPARE(p.row_index, opens ? row : 1);
    // A write goes only where a pause could: a request for any other row changes nothing.
    p.resume_reading();
    p.row_index = 1;
    QCOMPARE(p.start_write(RegisterWrite{row, 5}), opens);
    QCOMPARE(p.poll_state, opens ? PollState::Writing : PollState::Reading);
    QCOMPARE(p.row_index, opens ? row : 1);
}

// A shorter model leaves the position past its end: the next cycle wraps without a request.
void TestModbus::reloading_keeps_a_valid_position() {
    ModbusPoller p;
    p.set_polling_list({reg("100"), reg("101"), reg("102"), reg("103")});
    p.row_index = 3;
    p.set_polling_list({reg("200")});
    QCOMPARE(p.row_index, 3);
    QVERIFY(p.cmd_step(1).frame.isEmpty());
    QCOMPARE(p.row_index, 0);
    // A reply for the old list's row is not shown in a row the new list does not have.
    p.row_index = 3;
    QVERIFY(!p.reply_step(hex("01 03 02 04 D2 3A D9"), 1).cell);
    p.row_index = 0;
    QCOMPARE(p.cmd_step(1).frame, frames::append_crc(hex("01 03 02 00 00 01")));
}

void TestModbus::unanswered_request_named_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("nothing came") << QByteArray() << "no reply"
                                  << "没有应答";
    QTest::newRow("an exception") << QByteArray::fromHex("018302C0F1")
                                  << "Modbus exception 2 (Illegal Data Address)"
                                  << "Modbus异常 2 (Illegal Data Address)";
    QTest::newRow("an exception with a spoiled CRC")
        << QByteArray::fromHex("018302C0F0") << "a reply that failed its check: 01 83 02 C0 F0"
        << "应答校验失败：01 83 02 C0 F0";
    QTest::newRow("a reply behind noise")
        << QByteArray::fromHex("A5A5A501030204D23AD9")
        << "a reply that failed its check: A5 A5 A5 01 03 02 04 D2 3A D9"
        << "应答校验失败：A5 A5 A5 01 03 02 04 D2 3A D9";
    // Two sensors at one address answered the same request.
    QTest::newRow("two answers back to back")
        << QByteArray::fromHex("01030204D23AD901030204D23AD9")
        << "a reply that failed its check: 01 03 02 04 D2 3A D9 01 03 02 04 D2 3A D9 (it looks "
           "like two answers: possibly two sensors at one address)"
        << "应答校验失败：01 03 02 04 D2 3A D9 01 03 02 04 D2 3A "
           "D9（像是两个应答：可能有两个传感器使用同一地址）";
    QTest::newRow("an answer with the remains of another after it")
        << QByteArray::fromHex("01030204D23AD9010302")
        << "a reply that failed its check: 01 03 02 04 D2 3A D9 01 03 02 (it looks like two "
           "answers: possibly two sensors at one address)"
        << "应答校验失败：01 03 02 04 D2 3A D9 01 03 "
           "02（像是两个应答：可能有两个传感器使用同一地址）";
    QTest::newRow("an answer after the remains of another")
        << QByteArray::fromHex("010302DC01030204D23AD9")
        << "a reply that failed its check: 01 03 02 DC 01 03 02 04 D2 3A D9 (it looks like two "
           "answers: possibly two sensors at one address)"
        << "应答校验失败：01 03 02 DC 01 03 02 04 D2 3A "
           "D9（像是两个应答：可能有两个传感器使用同一地址）";
    QTest::newRow("an exception code the standard does not name")
        << frames::append_crc(QByteArray::fromHex("018309"))
        << "Modbus exception 9 (unknown exception)"
        << "Modbus异常 9 (unknown exception)";
}

void TestModbus::unanswered_request_named() {
    QFETCH(QByteArray, buffer);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    const frames::ReplyProblem p = frames::classify_reply(buffer);
    QCOMPARE(frames::reply_problem_text(p, 1), english);
    QCOMPARE(frames::reply_problem_text(p, 0), chinese);
}

QTEST_GUILESS_MAIN(TestModbus)
#include "tst_pure_modbus.moc"
