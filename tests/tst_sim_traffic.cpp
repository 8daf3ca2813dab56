// The program against the simulated sensor over a pseudo-terminal: the top bar opens the
// simulator's line and page 3's traffic log shows requests and answers, on a normal line and
// on a single-wire line whose echo the program consumes.
#include <QtTest>

#include "frames/frames.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/line_timing.h"

class TestSimTraffic : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void terminal_log_against_simulator_data();
    void terminal_log_against_simulator();
    void wrong_speed_gets_no_answer();
};

void TestSimTraffic::terminal_log_against_simulator_data() {
    QTest::addColumn<bool>("single_wire");
    QTest::newRow("normal line") << false;
    QTest::newRow("single-wire line") << true;
}

void TestSimTraffic::terminal_log_against_simulator() {
    QFETCH(bool, single_wire);
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.single_wire_echo = single_wire;
    // The answer leaves in one write: a late wake-up of the simulator's thread cannot cut it
    // in two at the terminal's quiet gap (the log would show two RX lines).
    config.paced_output = false;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    app.ui().singleWireBox->setChecked(single_wire);
    app.find<QCheckBox>("hexDisplayBox")->setChecked(true);  // hex display
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(3);
    // The simulator echoes from its own thread, which a loaded machine may wake late; an echo
    // that comes ends the wait at once.
    const int margin = line_margin_ms(8 + 7, 9600);
    app.ctx().serial_link.echo_slack_ms = margin;
    // A Modbus read of the processed distance, as the serial terminal would send it.
    const QByteArray request = frames::modbus_read_request(1, 3, 0x0100);
    app.send(request);
    QTextEdit* log = app.find<QTextEdit>("terminalLogView");
    QVERIFY(wait_until([&] { return log->toPlainText().contains(QStringLiteral("RX:")); },
                       std::max(10000, 2 * margin)));
    QTest::qWait(200);  // nothing else may follow (no echo as a second reply)
    const QStringList lines = log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral("TX: 01 03 01 00 00 01 85 F6 ")));
    // 01 03 02 04 D2 + CRC: the simulator's distance 1234.
    const QByteArray answer = frames::append_crc(QByteArray::fromHex("01030204d2"));
    QVERIFY2(lines[1].endsWith(QStringLiteral("RX: ") + frames::hex_with_spaces(answer)),
             qPrintable(lines[1]));
    QCOMPARE(app.ui().rxCounterLabel->text(), QStringLiteral("RX: 1"));
}

void TestSimTraffic::wrong_speed_gets_no_answer() {
    sim::SimPty sensor;
    QVERIFY(sensor.start());
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    QVERIFY(app.open_port(sensor.slave_path(), QStringLiteral("19200")));
    app.go_to_page(3);
    app.send(frames::modbus_read_request(1, 3, 0x0100));
    // The simulator hears the request at the wrong speed (whenever its thread gets to it);
    // an answer would follow within a few line times of that.
    QVERIFY(wait_until([&] { return sensor.stats().speed_mismatches >= 1; },
                       line_margin_ms(8, 9600, 10000)));
    QTest::qWait(line_margin_ms(8 + 7, 9600, 500));
    QVERIFY(!app.find<QTextEdit>("terminalLogView")->toPlainText().contains(QStringLiteral("RX:")));
}

QTEST_MAIN(TestSimTraffic)
#include "tst_sim_traffic.moc"
