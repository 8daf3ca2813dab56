// sensor-cli's scan against simulated sensors on pseudo-terminals: a sensor of unknown speed,
// three Modbus sensors on one line, lines with nothing to find, and a port lost mid-way. The
// command runs in-process with its output captured, in real time over the pseudo-terminals.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/cli_run.h"

using namespace cli_test;

class TstCliScan : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void scan_finds_a_sensor_data();
    void scan_finds_a_sensor();
    void scan_three_modbus_sensors_on_one_line();
    void scan_lines_with_nothing_to_find_data();
    void scan_lines_with_nothing_to_find();
    void scan_port_lost_leaves_the_others_running();

  private:
    QTemporaryDir state_;  // what sensor-cli remembers, kept out of the user's own folder
};

void TstCliScan::scan_finds_a_sensor_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("answers");
    QTest::newRow("9600") << 9600 << ""
                          << "triggered,modbus,qxv,information,bootloader";
    QTest::newRow("57600 four channels") << 57600 << "four"
                                         << "four-triggered,modbus,qxv,information,bootloader";
    QTest::newRow("19200 sends on its own") << 19200 << "auto"
                                            << "auto,modbus,qxv,information,bootloader";
}

// A sensor of unknown speed: found at its speed with the right row, and the port is closed
// afterwards as it was (another program can open it). A reply time-out of 300 ms: a sensor
// that sends on its own every 50 ms must still get its answers in on a loaded machine.
void TstCliScan::scan_finds_a_sensor() {
    QFETCH(int, baud);
    QFETCH(QString, kind);
    QFETCH(QString, answers);
    sim::SimConfig config;
    config.baud = baud;
    config.fixed_distance = 1234;
    config.model_text = "XK-300";
    config.four_channel = kind == QLatin1String("four");
    if (kind == QLatin1String("auto")) {
        config.auto_transmit = sim::AutoTransmit::Distance;
        config.auto_period_ms = 50;
    }
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    const Outcome o = run({"scan", "--port", port, "--bauds", "9600,19200,57600", "--no-scan",
                           "--timeout", "300", "--json"});
    QCOMPARE(o.status, 0);
    const QList<QJsonObject> found = finds(o, port);
    QCOMPARE(found.size(), 1);
    const QJsonObject row = found.first();
    QCOMPARE(row.value(QStringLiteral("baud")).toInt(), baud);
    QCOMPARE(row.value(QStringLiteral("framing")).toString(), QStringLiteral("8N1"));
    QStringList names;
    for (const QJsonValue& v : row.value(QStringLiteral("answers")).toArray())
        names << v.toString();
    QCOMPARE(names.join(QLatin1Char(',')), answers);
    QCOMPARE(row.value(QStringLiteral("model")).toString(), QStringLiteral("XK-300"));
    QCOMPARE(row.value(QStringLiteral("firmware")).toString(), QStringLiteral("V1.0.0"));
    QCOMPARE(row.value(QStringLiteral("reading_mm")).toInt(), 1234);
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("found")).toInt(), 1);
    QSerialPort after(port);
    QVERIFY(after.open(QIODevice::ReadWrite));
}

// Three Modbus sensors on one pair: every address that answers is listed, and nothing else,
// with the default reply time-out (an answer that began within it is read whole).
void TstCliScan::scan_three_modbus_sensors_on_one_line() {
    sim::SimConfig config;
    config.baud = 19200;
    config.modbus_address = 3;
    config.qxv_address = 1;
    config.bus_sensors = {{17, 17}, {200, 9}};
    auto bus = start_sim(config);
    const QString port = bus->slave_path();
    const Outcome o =
        run({"scan", "--port", port, "--bauds", "19200", "--addresses", "1-247", "--json"});
    QCOMPARE(o.status, 0);
    QStringList modbus;
    QStringList qxv;
    for (const QJsonObject& row : finds(o, port)) {
        QCOMPARE(row.value(QStringLiteral("baud")).toInt(), 19200);
        if (row.value(QStringLiteral("answers")).toArray().size() != 1)
            continue;  // the speed's own row
        if (row.contains(QStringLiteral("modbus_address")))
            modbus << QString::number(row.value(QStringLiteral("modbus_address")).toInt());
        if (row.contains(QStringLiteral("qxv_address")))
            qxv << QString::number(row.value(QStringLiteral("qxv_address")).toInt());
    }
    QCOMPARE(modbus, QStringList({"3", "17", "200"}));
    QCOMPARE(qxv, QStringList({"1", "9", "17"}));
}

void TstCliScan::scan_lines_with_nothing_to_find_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silent") << "silent"
                            << "nothing answered";
    QTest::newRow("garbage") << "garbage"
                             << "nothing found";
}

// A silent line and a line of garbage: nothing is found, the result says so, exit status 1.
void TstCliScan::scan_lines_with_nothing_to_find() {
    QFETCH(QString, line);
    QFETCH(QString, reason);
    auto sensor = start_sim(sim::SimConfig(), true);
    if (line == QLatin1String("garbage")) {
        sim::SimFaults faults;
        faults.silent = true;
        faults.random_bytes_per_second = 2000;
        sensor->set_faults(faults);
    }
    const QString port = sensor->slave_path();
    const Outcome o = run({"scan", "--port", port, "--bauds", "9600,19200", "--json"});
    QCOMPARE(o.status, 1);
    QVERIFY2(finds(o, port).isEmpty(), o.out.constData());
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("found")).toInt(), 0);
    QVERIFY2(result.value(QStringLiteral("error")).toString().contains(reason), o.out.constData());
}

// A line that goes dead in the middle of the search ends that port's search with its reason;
// the other port finds its sensor.
void TstCliScan::scan_port_lost_leaves_the_others_running() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    auto good = start_sim(config);
    auto lost = start_sim(config, true);
    const QString a = good->slave_path();
    const QString b = lost->slave_path();
    QTimer::singleShot(300, [&lost] { lost->stop(); });
    const Outcome o = run({"scan", "--port", a, "--port", b, "--bauds", "2400,9600", "--no-scan",
                           "--timeout", "100", "--json"});
    QCOMPARE(o.status, 1);
    QCOMPARE(finds(o, a).size(), 1);
    QVERIFY(finds(o, b).isEmpty());
    QCOMPARE(o.last(a, QStringLiteral("result")).value(QStringLiteral("ok")).toBool(), true);
    const QJsonObject failed = o.last(b, QStringLiteral("error"));
    QCOMPARE(failed.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY2(!failed.value(QStringLiteral("error")).toString().isEmpty(), o.out.constData());
}

QTEST_GUILESS_MAIN(TstCliScan)
#include "tst_cli_scan.moc"
