// The sensor search on virtual time: the real engine core serves the search machine, and the
// simulated sensor's engine is the far end of the line. Speeds the two ends do not share turn
// what the sensor sends into unreadable bytes, as on a real line.
#include <QtTest>
#include <memory>
#include <set>
#include <vector>

#include "link/engine_core.h"
#include "link/network_backend.h"
#include "search/search_machine.h"
#include "sim/sim_engine.h"
#include "support/pure/virtual_line.h"

namespace {

// A line with a simulated sensor at its far end, the engine core and the search on this end.
class SearchLine : public EngineHost, public SearchHost {
  public:
    SearchLine(const sim::SimConfig& config, const SearchOptions& options)
        : wire(*this), sensor(*(wire.sensor = std::make_unique<sim::SimEngine>(config))) {
        wire.now = 1.0;
        wire.hear = [this](const std::vector<sim::SimOutput>& outputs) { take(outputs); };
        machine = std::make_unique<SearchMachine>(options, *this);
    }

    // Runs until the search ends or `until` (virtual seconds); `stop_at` stops it on the way.
    void run(double until = 600.0, double stop_at = -1.0) {
        running = machine->start();
        const auto ended = [this] { return !running; };
        if (running && stop_at > 0) {
            wire.run_until(stop_at, ended);
            if (running) {
                stopped = true;
                sent_at_stop = static_cast<int>(sent.size());
                machine->stop();
            }
        }
        if (running)
            wire.run_until(until, ended);
    }

    // EngineHost
    LinkClient* client() const override { return running ? machine.get() : nullptr; }
    bool send_enabled() const override { return running; }
    void send(const QByteArray& bytes) override {
        sent.push_back(bytes);
        wire.reach_far_end(wire.now, bytes, port_baud);
    }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString&) override {}

    // SearchHost
    PortOpenResult move_to(int baud) override {
        if (static_cast<int>(moves.size()) == unplug_after)
            return PortOpenResult::failed(PortOpenResult::Failure::NotFound, QStringLiteral("tty"));
        if (refused.count(baud) > 0)  // as an RFC 2217 server that refuses the speed
            return PortOpenResult::failed(PortOpenResult::Failure::Network, QStringLiteral("tty"),
                                          network_failure::setting_refused());
        moves.push_back(baud);
        if (!speed_fixed)
            port_baud = baud;
        read_whole_left = read_whole_after_move;
        wire.to_program.clear();
        wire.core.reset_buffer();
        return {};
    }
    void found(int index, const SearchRow& row) override {
        QVERIFY(index >= 0 && index <= static_cast<int>(rows.size()));
        QVERIFY(index >= settled_count);  // a settled row never changes
        if (index == static_cast<int>(rows.size()))
            rows.push_back(row);
        else
            rows[static_cast<std::size_t>(index)] = row;
    }
    void settled(int count) override {
        QVERIFY(count >= settled_count && count <= static_cast<int>(rows.size()));
        settled_count = count;
    }
    void speed_skipped(int baud, const QString& why) override {
        skipped.push_back(baud);
        QVERIFY(!why.isEmpty());
    }
    void progressed(const SearchProgress& p) override { progress = p; }
    void ended(SearchEnd how, const QString& why) override {
        end = how;
        reason = why;
        running = false;
        ++ends;
    }

    QStringList modbus_addresses() const {
        QStringList out;
        for (const SearchRow& row : rows)
            if (row.modbus_address > 0)
                out << QString::number(row.modbus_address);
        return out;
    }
    // Each row's addresses, "modbus/qxv" ("-" for none).
    QStringList addresses() const {
        QStringList out;
        const auto number = [](int a) { return a < 0 ? QStringLiteral("-") : QString::number(a); };
        for (const SearchRow& row : rows)
            out << number(row.modbus_address) + QLatin1Char('/') + number(row.qxv_address);
        return out;
    }

    VirtualLine wire;
    sim::SimEngine& sensor;
    std::unique_ptr<SearchMachine> machine;
    bool running = false;
    bool stopped = false;
    int port_baud = 0;
    int unplug_after = -1;  // moves that succeed before the adapter is gone
    std::set<int> refused;  // speeds the port refuses
    bool speed_fixed = false;  // a server's line: opening at a speed leaves it as it is
    std::vector<int> skipped;
    int settled_count = 0;
    int sent_at_stop = -1;
    int ends = 0;
    std::vector<QByteArray> sent;
    std::vector<int> moves;
    std::vector<SearchRow> rows;
    SearchProgress progress;
    SearchEnd end = SearchEnd::Completed;
    QString reason;
    // Answers or frames after each move that reach the program as they were sent, whatever
    // the speeds: one the sensor sent before the port moved, still in the port's buffer, or
    // bytes read at a wrong speed that happen to form a frame.
    int read_whole_after_move = 0;
    // Every answer comes twice, back to back: two sensors at one address.
    bool doubled = false;

  private:
    // Each byte reaches this end when it has crossed the line; sent at another speed than the
    // port's, it arrives as another byte, as a receiver at the wrong speed reads it.
    void take(const std::vector<sim::SimOutput>& outputs) {
        for (const sim::SimOutput& out : outputs) {
            if (out.echo)
                continue;
            QByteArray bytes = out.bytes;
            if (read_whole_left > 0)
                --read_whole_left;
            else if (out.baud != port_baud)
                for (char& c : bytes)
                    c = static_cast<char>(static_cast<unsigned char>(c) ^ 0x5A);
            for (int i = 0; i < bytes.size(); ++i)
                wire.arrive(out.start + sim::SimEngine::line_time(i + 1, out.baud),
                            bytes.mid(i, 1));
            // A second sensor at the same address answers the same, right after the first.
            const double second = out.start + sim::SimEngine::line_time(bytes.size(), out.baud);
            for (int i = 0; doubled && i < bytes.size(); ++i)
                wire.arrive(second + sim::SimEngine::line_time(i + 1, out.baud), bytes.mid(i, 1));
        }
    }
    int read_whole_left = 0;
};

sim::SimConfig sensor_at(int baud) {
    sim::SimConfig c;
    c.baud = baud;
    c.fixed_distance = 1234;
    c.model_text = "XK-300";
    c.version_text = "V2.1.7";
    c.hardware_version = "HW3";
    return c;
}

SearchOptions quick_options() {
    SearchOptions o;
    o.port = QStringLiteral("ttyTEST");
    o.speeds = search_rules::top_bar_speeds();
    o.scan_modbus = false;
    o.scan_qxv = false;
    o.reply_timeout = 0.03;
    return o;
}

QString names(const SearchRow& row) {
    QStringList out;
    for (SearchAnswer a : row.answers)
        out << answer_name(a);
    return out.join(QLatin1Char(','));
}

}  // namespace

Q_DECLARE_METATYPE(sim::SimConfig)
Q_DECLARE_METATYPE(sim::SimFaults)
Q_DECLARE_METATYPE(sim::AutoTransmit)
Q_DECLARE_METATYPE(std::vector<sim::SimConfig::BusSensor>)

class TestSearch : public QObject {
    Q_OBJECT
  private slots:
    void speeds_most_common_first();
    void address_and_speed_lists_data();
    void address_and_speed_lists();
    void finds_a_sensor_data();
    void finds_a_sensor();
    void one_frame_at_a_wrong_speed_finds_nothing_data();
    void one_frame_at_a_wrong_speed_finds_nothing();
    void answer_begun_within_the_time_out_is_read();
    void own_frames_next_to_an_answer_data();
    void own_frames_next_to_an_answer();
    void one_row_per_sensor_data();
    void one_row_per_sensor();
    void answerer_outside_the_scanned_range();
    void noisy_line_data();
    void noisy_line();
    void sensor_faster_than_the_quiet_gap_data();
    void sensor_faster_than_the_quiet_gap();
    void refused_speed_is_skipped();
    void raw_tcp_port_tries_one_speed();
    void nothing_to_find_data();
    void nothing_to_find();
    void two_sensors_at_one_address_get_a_hint();
    void stop_takes_effect_within_one_probe();
    void unplugged_adapter_ends_the_search();
    void never_sends_a_changing_frame();
};

void TestSearch::speeds_most_common_first() {
    const std::vector<int> ordered =
        search_rules::most_common_first(search_rules::top_bar_speeds());
    const std::vector<int> expected{9600, 115200, 19200, 38400, 57600, 4800,
                                    2400, 14400,  56000, 76800, 128000};
    QCOMPARE(ordered, expected);
    QCOMPARE(search_rules::most_common_first({250000, 2400, 9600, 2400}),
             (std::vector<int>{9600, 2400, 250000}));
}

void TestSearch::address_and_speed_lists_data() {
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("range") << "1-247" << true << 1 << 247;
    QTest::newRow("one") << " 17 " << true << 17 << 17;
    QTest::newRow("spaces") << "3 - 200" << true << 3 << 200;
    QTest::newRow("zero") << "0-10" << false << 0 << 0;
    QTest::newRow("reversed") << "20-10" << false << 0 << 0;
    QTest::newRow("too high") << "1-256" << false << 0 << 0;
    QTest::newRow("words") << "all" << false << 0 << 0;
}

void TestSearch::address_and_speed_lists() {
    QFETCH(QString, addresses);
    QFETCH(bool, ok);
    QFETCH(int, first);
    QFETCH(int, last);
    int from = 0;
    int to = 0;
    QCOMPARE(search_rules::parse_addresses(addresses, &from, &to), ok);
    if (ok) {
        QCOMPARE(from, first);
        QCOMPARE(to, last);
    }
    std::vector<int> speeds;
    QVERIFY(search_rules::parse_speeds(QStringLiteral("9600, 115200"), &speeds));
    QCOMPARE(speeds, (std::vector<int>{9600, 115200}));
    QVERIFY(!search_rules::parse_speeds(QStringLiteral("9600,fast"), &speeds));
    QVERIFY(!search_rules::parse_speeds(QString(), &speeds));
}

// One sensor of unknown speed and protocol: the speeds are tried most common first until one
// answers, and its row carries the protocols, the texts of the information answer and a
// reading.
void TestSearch::finds_a_sensor_data() {
    QTest::addColumn<sim::SimConfig>("sensor");
    QTest::addColumn<QString>("answers");
    QTest::addColumn<int>("speeds_tried");

    sim::SimConfig plain = sensor_at(9600);
    QTest::newRow("9600, every question")
        << plain << "triggered,modbus,qxv,information,bootloader" << 1;
    sim::SimConfig four = sensor_at(19200);
    four.four_channel = true;
    QTest::newRow("19200, four channels")
        << four << "four-triggered,modbus,qxv,information,bootloader" << 3;
    sim::SimConfig self = sensor_at(115200);
    self.auto_transmit = sim::AutoTransmit::Distance;
    self.auto_period_ms = 50;
    QTest::newRow("115200, sends on its own")
        << self << "auto,modbus,qxv,information,bootloader" << 2;
    sim::SimConfig slow = sensor_at(57600);
    slow.auto_transmit = sim::AutoTransmit::Distance;
    slow.auto_period_ms = 200;  // one frame in a listening period of 250 ms, or two
    QTest::newRow("57600, sends every 200 ms")
        << slow << "auto,modbus,qxv,information,bootloader" << 5;
    sim::SimConfig odd = sensor_at(76800);
    odd.qxv_address = 9;  // not the first address: the QXV question finds nothing
    QTest::newRow("76800, QXV elsewhere") << odd << "triggered,modbus,information,bootloader" << 10;
}

void TestSearch::finds_a_sensor() {
    QFETCH(sim::SimConfig, sensor);
    QFETCH(QString, answers);
    QFETCH(int, speeds_tried);

    SearchLine line(sensor, quick_options());
    line.run();
    QCOMPARE(line.ends, 1);
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.moves.size(), std::size_t(11));  // every speed is tried
    const std::vector<int> order = search_rules::most_common_first(search_rules::top_bar_speeds());
    QCOMPARE(order[speeds_tried - 1], sensor.baud);
    QCOMPARE(line.rows.size(), std::size_t(1));  // and only the sensor's speed answers
    const SearchRow& row = line.rows[0];
    QCOMPARE(row.port, QStringLiteral("ttyTEST"));
    QCOMPARE(row.baud, sensor.baud);
    QCOMPARE(row.framing, QStringLiteral("8N1"));
    QCOMPARE(names(row), answers);
    QCOMPARE(row.model, QStringLiteral("XK-300"));
    QCOMPARE(row.firmware, QStringLiteral("V2.1.7"));
    QCOMPARE(row.hardware, QStringLiteral("HW3"));
    QCOMPARE(row.bootloader, QStringLiteral("V2.1.7"));
    QCOMPARE(row.reading, 1234);
}

void TestSearch::one_frame_at_a_wrong_speed_finds_nothing_data() {
    QTest::addColumn<sim::AutoTransmit>("frames");
    QTest::addColumn<QString>("answer");
    QTest::newRow("distance frames") << sim::AutoTransmit::Distance << "auto";
    QTest::newRow("four-distance frames") << sim::AutoTransmit::FourDistance << "four-auto";
}

// A sensor that sends on its own at 19200, and after each move of the port one frame that
// reaches the program whole (sent before the port moved, or wrong-speed bytes that happen to
// form one): the sensor is found at its own speed only.
void TestSearch::one_frame_at_a_wrong_speed_finds_nothing() {
    QFETCH(sim::AutoTransmit, frames);
    QFETCH(QString, answer);
    sim::SimConfig sensor = sensor_at(19200);
    sensor.auto_transmit = frames;
    sensor.auto_period_ms = 50;
    SearchOptions options = quick_options();
    options.speeds = {9600, 19200, 38400};
    SearchLine line(sensor, options);
    line.read_whole_after_move = 1;
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.moves, (std::vector<int>{9600, 19200, 38400}));
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(line.rows[0].baud, 19200);
    QCOMPARE(line.rows[0].answers.front(), answer == QLatin1String("auto")
                                               ? SearchAnswer::SelfSending
                                               : SearchAnswer::SelfSendingFour);
}

// A sensor slow to answer (25 ms after a 30 ms time-out began): its answer starts within the
// time-out and ends after it, and is still read as its own address's, not the next one's.
void TestSearch::answer_begun_within_the_time_out_is_read() {
    sim::SimConfig slow = sensor_at(9600);
    slow.modbus_address = 3;
    slow.reply_delay_ms = 25.0;
    slow.pace_input = true;
    slow.modbus_prompt = true;
    SearchOptions options = quick_options();
    options.speeds = {9600};
    options.scan_modbus = true;
    options.first_address = 1;
    options.last_address = 6;
    SearchLine line(slow, options);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.modbus_addresses(), QStringList({"3"}));
    QVERIFY(line.rows.front().has(SearchAnswer::Modbus));
}

void TestSearch::own_frames_next_to_an_answer_data() {
    QTest::addColumn<sim::AutoTransmit>("frames");
    QTest::addColumn<double>("delay_ms");
    QTest::addColumn<QString>("answers");
    const QString rest = QStringLiteral(",modbus,qxv,information,bootloader");
    QTest::newRow("answer at once, run into a distance frame")
        << sim::AutoTransmit::Distance << 0.0 << "auto" + rest;
    QTest::newRow("answer at once, run into a four-distance frame")
        << sim::AutoTransmit::FourDistance << 0.0 << "four-auto" + rest;
    QTest::newRow("answer after three distance frames")
        << sim::AutoTransmit::Distance << 70.0 << "auto" + rest;
}

// A sensor that sends on its own every 20 ms: its frames come before an answer, or with no
// pause next to it, so that the two reach the program as one reply. They are the sensor's
// stream, not unreadable replies: every question still gets its answer.
void TestSearch::own_frames_next_to_an_answer() {
    QFETCH(sim::AutoTransmit, frames);
    QFETCH(double, delay_ms);
    QFETCH(QString, answers);
    sim::SimConfig sensor = sensor_at(9600);
    sensor.auto_transmit = frames;
    sensor.auto_period_ms = 20;
    sensor.reply_delay_ms = delay_ms;
    SearchOptions options = quick_options();
    options.speeds = {9600};
    options.reply_timeout = 0.1;
    SearchLine line(sensor, options);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(names(line.rows[0]), answers);
    QCOMPARE(line.rows[0].reading, 1234);
}

// Sensors on one pair at 19200, scanned at addresses 1-247: one row per sensor, whatever number
// of questions each answered. A sensor uses one address for Modbus and QXV; where a pair of
// addresses differs, nothing proves that the two are one sensor, and they are rows of their
// own (the broadcast's answerer keeps the QXV address asked first).
void TestSearch::one_row_per_sensor_data() {
    QTest::addColumn<int>("modbus");
    QTest::addColumn<int>("qxv");
    QTest::addColumn<std::vector<sim::SimConfig::BusSensor>>("others");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("first_answers");
    const QString every = QStringLiteral("triggered,modbus,qxv,information,bootloader");
    QTest::newRow("every protocol at address 1")
        << 1 << 1 << std::vector<sim::SimConfig::BusSensor>{} << QStringList{"1/1"} << every;
    QTest::newRow("every protocol at address 5")
        << 5 << 5 << std::vector<sim::SimConfig::BusSensor>{} << QStringList{"5/5"}
        << "triggered,modbus,information,bootloader,qxv";
    QTest::newRow("two sensors on one line")
        << 1 << 1 << std::vector<sim::SimConfig::BusSensor>{{17, 17}}
        << QStringList{"1/1", "17/17"} << every;
    QTest::newRow("three sensors")
        << 1 << 1 << std::vector<sim::SimConfig::BusSensor>{{17, 17}, {200, 200}}
        << QStringList{"1/1", "17/17", "200/200"} << every;
    // The sensor that answered the broadcast (from 0xFF) is one of two found by address only:
    // nothing tells which, and its answers keep a row of their own.
    QTest::newRow("which of two answered the broadcast is not known")
        << 3 << 3 << std::vector<sim::SimConfig::BusSensor>{{17, 17}}
        << QStringList{"3/3", "17/17", "-/-"} << "triggered,modbus,information,bootloader";
}

void TestSearch::one_row_per_sensor() {
    QFETCH(int, modbus);
    QFETCH(int, qxv);
    QFETCH(std::vector<sim::SimConfig::BusSensor>, others);
    QFETCH(QStringList, addresses);
    QFETCH(QString, first_answers);
    sim::SimConfig bus = sensor_at(19200);
    bus.modbus_address = modbus;
    bus.qxv_address = qxv;
    bus.bus_sensors = others;
    SearchOptions options = quick_options();
    options.scan_modbus = true;
    options.scan_qxv = true;
    SearchLine line(bus, options);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.addresses(), addresses);
    QCOMPARE(line.rows.size(), std::size_t(addresses.size()));
    // The row of the broadcast's answerer first; the others answered their addresses only.
    const auto first = std::find_if(line.rows.begin(), line.rows.end(),
                                    [](const SearchRow& row) { return !row.model.isEmpty(); });
    QVERIFY(first != line.rows.end());
    QCOMPARE(names(*first), first_answers);
    for (auto row_at = line.rows.begin(); row_at != line.rows.end(); ++row_at) {
        if (row_at == first)
            continue;
        const SearchRow& row = *row_at;
        QStringList expected;
        if (row.modbus_address > 0)
            expected << QStringLiteral("modbus");
        if (row.qxv_address > 0)
            expected << QStringLiteral("qxv");
        QCOMPARE(names(row), expected.join(QLatin1Char(',')));
        QVERIFY(row.model.isEmpty());  // the information answer is the first sensor's
    }
    for (const SearchRow& row : line.rows) {
        QCOMPARE(row.baud, 19200);
        QCOMPARE(row.reading, 1234);
    }
    QCOMPARE(line.settled_count, static_cast<int>(line.rows.size()));
    QVERIFY2(line.reason.startsWith(QStringLiteral("%1 sensor").arg(addresses.size())),
             qPrintable(line.reason));
    QCOMPARE(line.progress.done, line.progress.total);
}

// The sensor that answered the broadcast (from 0xFF) is at an address outside the scanned
// range, where one other sensor is found: their readings differ, so they are two rows.
void TestSearch::answerer_outside_the_scanned_range() {
    sim::SimConfig bus = sensor_at(19200);
    bus.fixed_distance = -1;  // each sensor reads its own distance
    bus.modbus_address = 3;
    bus.qxv_address = 3;
    bus.bus_sensors = {{200, 200}};
    SearchOptions options = quick_options();
    options.speeds = {19200};
    options.scan_modbus = true;
    options.scan_qxv = true;
    options.first_address = 190;
    options.last_address = 210;
    SearchLine line(bus, options);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.addresses(), QStringList({"200/200", "-/-"}));
    QVERIFY(line.rows[0].model.isEmpty());
    QCOMPARE(line.rows[1].model, QStringLiteral("XK-300"));
}

void TestSearch::noisy_line_data() {
    QTest::addColumn<sim::SimConfig>("sensor");
    QTest::addColumn<QString>("answers");
    sim::SimConfig plain = sensor_at(9600);
    QTest::newRow("answers requests") << plain << "triggered,modbus,qxv,information,bootloader";
    QTest::newRow("answers requests at 19200")
        << sensor_at(19200) << "triggered,modbus,qxv,information,bootloader";
    sim::SimConfig self = sensor_at(9600);
    self.auto_transmit = sim::AutoTransmit::Distance;
    self.auto_period_ms = 100;
    QTest::newRow("sends on its own") << self << "auto,modbus,qxv,information,bootloader";
}

// A noise byte every 20 ms (sensor-sim --random-bytes 50): the bytes heard while listening
// are no reason to give the speed up, every question is asked, and answers with a noise byte
// next to them are read. The Modbus scan of 1-5 finds the address.
void TestSearch::noisy_line() {
    QFETCH(sim::SimConfig, sensor);
    QFETCH(QString, answers);
    SearchOptions options = quick_options();
    options.speeds = {9600, 19200};
    options.scan_modbus = true;
    options.last_address = 5;
    SearchLine line(sensor, options);
    sim::SimFaults noise;
    noise.random_bytes_per_second = 50;
    line.sensor.set_faults(noise);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(line.rows[0].baud, sensor.baud);
    QCOMPARE(names(line.rows[0]), answers);
    QCOMPARE(line.addresses(), QStringList{"1/1"});
    QCOMPARE(line.rows[0].model, QStringLiteral("XK-300"));
}

void TestSearch::sensor_faster_than_the_quiet_gap_data() {
    QTest::addColumn<sim::AutoTransmit>("frames");
    QTest::addColumn<int>("period_ms");
    QTest::addColumn<QString>("answers");
    const QString rest = QStringLiteral(",modbus,qxv,information,bootloader");
    QTest::newRow("distance frames every 2 ms") << sim::AutoTransmit::Distance << 2 << "auto" + rest;
    QTest::newRow("distance frames every 5 ms") << sim::AutoTransmit::Distance << 5 << "auto" + rest;
    QTest::newRow("four-distance frames every 2 ms")
        << sim::AutoTransmit::FourDistance << 2 << "four-auto" + rest;
}

// A sensor at 115200 that sends a frame every 2 or 5 ms leaves no pause as long as the quiet
// gap: the listening frames what it hears by structure, and the answers between its frames
// are still read. At the other speeds its stream is unreadable and finds nothing.
void TestSearch::sensor_faster_than_the_quiet_gap() {
    QFETCH(sim::AutoTransmit, frames);
    QFETCH(int, period_ms);
    QFETCH(QString, answers);
    sim::SimConfig sensor = sensor_at(115200);
    sensor.auto_transmit = frames;
    sensor.auto_period_ms = period_ms;
    SearchOptions options = quick_options();
    options.speeds = {9600, 115200, 19200};
    options.scan_modbus = true;
    options.last_address = 3;
    SearchLine line(sensor, options);
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(line.rows[0].baud, 115200);
    QCOMPARE(names(line.rows[0]), answers);
    QCOMPARE(line.addresses(), QStringList{"1/1"});
    QCOMPARE(line.rows[0].reading, 1234);
}

// A speed the port refuses (an RFC 2217 server that does not take 14400) is skipped and named;
// the search goes on and finds the sensor at a speed tried after it.
void TestSearch::refused_speed_is_skipped() {
    SearchLine line(sensor_at(76800), quick_options());
    line.refused = {14400, 56000};
    line.run();
    QCOMPARE(line.ends, 1);
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.skipped, (std::vector<int>{14400, 56000}));
    QCOMPARE(line.moves.size(), std::size_t(9));
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(line.rows[0].baud, 76800);
    QVERIFY2(line.reason.contains(QStringLiteral("14400 baud skipped (the server refused")),
             qPrintable(line.reason));
    QVERIFY2(line.reason.contains(QStringLiteral("56000 baud skipped")), qPrintable(line.reason));
    QCOMPARE(line.progress.done, line.progress.total);
}

// A raw TCP port: its line's speed is the server's, so one speed is tried, asked nothing about
// speed, and the row says the speed is the server's (0) instead of naming one.
void TestSearch::raw_tcp_port_tries_one_speed() {
    SearchOptions options = quick_options();
    options.port = QStringLiteral("tcp://127.0.0.1:4001");
    SearchLine line(sensor_at(2400), options);
    line.port_baud = 2400;
    line.speed_fixed = true;
    line.run();
    QCOMPARE(line.end, SearchEnd::Completed);
    QCOMPARE(line.moves.size(), std::size_t(1));
    QCOMPARE(line.rows.size(), std::size_t(1));
    QCOMPARE(line.rows[0].baud, 0);
    QCOMPARE(line.rows[0].framing, QString());
    QCOMPARE(names(line.rows[0]), QStringLiteral("triggered,modbus,qxv,information,bootloader"));
    QVERIFY2(line.reason.contains(QStringLiteral("one speed tried, the server's")),
             qPrintable(line.reason));
}

// Lines where nothing is found: the search says why, and never takes a reply with a bad
// check, noise or another speed's bytes for a sensor.
void TestSearch::nothing_to_find_data() {
    QTest::addColumn<sim::SimConfig>("sensor");
    QTest::addColumn<sim::SimFaults>("faults");
    QTest::addColumn<QString>("reason");
    sim::SimFaults silent;
    silent.silent = true;
    QTest::newRow("silent") << sensor_at(9600) << silent << "nothing answered";
    sim::SimFaults corrupt;
    corrupt.corrupt_every = 1;
    QTest::newRow("every check spoiled") << sensor_at(9600) << corrupt << "could not be read";
    sim::SimFaults noise;
    noise.random_bytes_per_second = 400;
    noise.silent = true;
    QTest::newRow("garbage") << sensor_at(9600) << noise << "could not be read";
    sim::SimConfig other = sensor_at(9600);
    other.auto_transmit = sim::AutoTransmit::Distance;
    QTest::newRow("sends at a speed not searched")
        << other << sim::SimFaults() << "could not be read";
}

void TestSearch::nothing_to_find() {
    QFETCH(sim::SimConfig, sensor);
    QFETCH(sim::SimFaults, faults);
    QFETCH(QString, reason);
    SearchOptions options = quick_options();
    if (QByteArray(QTest::currentDataTag()) == "sends at a speed not searched")
        options.speeds = {19200, 38400};
    options.scan_modbus = true;  // never reached: no speed answers
    SearchLine line(sensor, options);
    line.sensor.set_faults(faults);
    line.run();
    QCOMPARE(line.ends, 1);
    QCOMPARE(line.end, SearchEnd::Completed);
    QVERIFY2(line.rows.empty(), qPrintable(line.rows.empty() ? QString() : names(line.rows[0])));
    QVERIFY2(line.reason.contains(reason), qPrintable(line.reason));
    QCOMPARE(line.moves.size(), options.speeds.size());
}

// Every answer arrives twice in one reply, as from two sensors at one address: the end names
// the possible address clash (and only as a possibility); one sensor gets no such hint.
void TestSearch::two_sensors_at_one_address_get_a_hint() {
    SearchOptions options = quick_options();
    options.speeds = {9600};
    options.scan_modbus = false;
    options.scan_qxv = false;
    sim::SimConfig config = sensor_at(9600);
    SearchLine line(config, options);
    line.doubled = true;
    line.run();
    QCOMPARE(line.ends, 1);
    QVERIFY2(line.reason.contains(QStringLiteral("possibly two sensors at one address")),
             qPrintable(line.reason));

    SearchLine single(sensor_at(9600), options);
    single.run();
    QVERIFY2(!single.reason.contains(QStringLiteral("two sensors")), qPrintable(single.reason));
}

void TestSearch::stop_takes_effect_within_one_probe() {
    SearchOptions options = quick_options();
    options.scan_modbus = true;
    SearchLine line(sensor_at(9600), options);
    line.run(600.0, 2.0);  // in the middle of the address scan
    QCOMPARE(line.ends, 1);
    QCOMPARE(line.end, SearchEnd::Stopped);
    QCOMPARE(static_cast<int>(line.sent.size()), line.sent_at_stop);  // nothing after the stop
    QVERIFY(line.progress.done < line.progress.total);
    QCOMPARE(line.machine->state(), SearchState::Done);
    line.machine->stop();  // a second stop changes nothing
    QCOMPARE(line.ends, 1);
}

void TestSearch::unplugged_adapter_ends_the_search() {
    SearchLine line(sensor_at(57600), quick_options());
    line.unplug_after = 2;
    line.run();
    QCOMPARE(line.ends, 1);
    QCOMPARE(line.end, SearchEnd::PortFailed);
    QVERIFY2(line.reason.contains(QStringLiteral("19200")), qPrintable(line.reason));
    QVERIFY(line.rows.empty());
}

// Whatever the line does, the search's frames are the questions and nothing else: no Modbus
// write, no switch or frequency command, no upgrade handshake or speed change.
void TestSearch::never_sends_a_changing_frame() {
    SearchOptions options = quick_options();
    options.scan_modbus = true;
    options.scan_qxv = true;
    options.first_address = 1;
    options.last_address = 20;
    SearchLine line(sensor_at(9600), options);
    line.run();
    QVERIFY(!line.sent.empty());
    for (const QByteArray& frame : line.sent) {
        const auto byte = [&frame](int i) { return static_cast<std::uint8_t>(frame.at(i)); };
        if (frame.size() == 8)
            QCOMPARE(byte(1), std::uint8_t(0x03));  // Modbus: reads only
        QVERIFY(byte(0) != 0xFB);                   // switch output
        if (byte(0) == 0xAD)
            QVERIFY2(byte(6) == 0x30 || byte(6) == 0x04, frame.toHex(' ').constData());
    }
    QCOMPARE(line.sensor.stats().registers, sim::SimEngine(sensor_at(9600)).stats().registers);
}

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_pure_search.moc"
