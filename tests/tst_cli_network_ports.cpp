// sensor-cli on network ports: simulated sensors on pseudo-terminals served by ser2net on
// loopback. A Modbus read and write and an upgrade with a speed change over RFC 2217, distance
// over raw TCP, two servers in parallel, and the failures to connect with their messages.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "sim/sim_pty.h"
#include "support/cli_run.h"
#include "support/pure/test_image.h"
#include "support/ser2net_server.h"

using cli_test::Outcome;
using cli_test::run;

namespace {

// A simulated sensor and the ser2net that serves its line.
struct ServedSensor {
    explicit ServedSensor(sim::SimConfig config = sim::SimConfig()) : sensor(config) {
        QString error;
        if (!sensor.start(&error))
            qFatal("simulated sensor did not start: %s", qPrintable(error));
        server = std::make_unique<Ser2NetServer>(sensor.slave_path());
        if (!server->start(&error))
            qFatal("%s", qPrintable(error));
    }
    sim::SimPty sensor;
    std::unique_ptr<Ser2NetServer> server;
};

}  // namespace

class TstCliNetworkPorts : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void modbus_read_and_write_over_rfc2217();
    void upgrade_with_speed_change_over_rfc2217();
    void two_names_of_one_server_are_one_port();
    void distance_over_raw_tcp_on_two_servers_in_parallel();
    void a_port_that_times_out_holds_up_no_other();
    void connection_failures_data();
    void connection_failures();

  private:
    QTemporaryDir state_;  // what sensor-cli remembers of each port, for --resume
};

void TstCliNetworkPorts::modbus_read_and_write_over_rfc2217() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    ServedSensor s(config);
    const QString port = s.server->rfc2217_name();
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("__T__.inf"));
    {
        QFile f(model);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "[General]\ncol=3\nrow=2\nreg0rw=只读\nreg0value=100\nreg0name=dist\n"
            "reg1rw=读写\nreg1value=200\nreg1name=addr\n");
    }
    // Generous time-outs: the answers cross a server on a shared machine.
    Outcome o = run({"modbus", "read", "--port", port, "--model", model, "--timeout", "2000"});
    QVERIFY2(o.status == 0, o.out.constData());
    const QList<QByteArray> lines = o.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);  // two registers and the result
    QVERIFY2(lines.at(0).startsWith(port.toUtf8()) && lines.at(0).contains("1500"),
             lines.at(0).constData());

    o = run({"modbus", "write", "--port", port, "--register", "200", "--value", "7", "--timeout",
             "2000", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("read_back")).toInt(), 7);
    QCOMPARE(s.sensor.stats().registers.at(0x200), 7);
}

void TstCliNetworkPorts::upgrade_with_speed_change_over_rfc2217() {
    sim::SimConfig config;
    config.pace_input = true;
    ServedSensor s(config);
    const QString port = s.server->rfc2217_name();
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    const QByteArray bytes = image_of(9000);
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const Outcome o = run(
        {"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "512", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("sha256")).toString(), sha(bytes));
    QCOMPARE(result.value(QStringLiteral("baud")).toInt(), 9600);
    QVERIFY(s.sensor.stats().image_complete);
    QCOMPARE(s.sensor.stats().image_sha256, sha(bytes));
    QCOMPARE(s.sensor.stats().baud, 9600);
}

// Image A stopped part way through 127.0.0.1, image B (same name, same size) through
// "localhost" to the same server: the record of the port is B's, so a resume of A through
// 127.0.0.1 starts from the first packet and the sensor ends up holding A whole, not B's first
// packets followed by A's.
void TstCliNetworkPorts::two_names_of_one_server_are_one_port() {
    ServedSensor s;
    const QString by_address = s.server->rfc2217_name();
    QString by_name = by_address;
    by_name.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QVERIFY(by_name != by_address);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    QByteArray a = image_of(10 * 256);
    QByteArray b = a;
    for (int i = 0; i < b.size(); i += 3)
        b[i] = static_cast<char>(b.at(i) ^ 0x77);
    const QString a_path = dir.filePath(QStringLiteral("a/fw.bin"));
    const QString b_path = dir.filePath(QStringLiteral("b/fw.bin"));
    for (const auto& [path, bytes] : {std::make_pair(a_path, a), std::make_pair(b_path, b)}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    const QStringList options{"--packet-size", "256", "--json"};
    const auto stopped_after = [&](const QString& image, const QString& port, int packets) {
        sim::SimFaults faults;
        faults.drop_after_packet = packets;
        s.sensor.set_faults(faults);
        const Outcome o = run(QStringList{"upgrade", image, "--port", port} + options);
        s.sensor.set_faults(sim::SimFaults());
        return o.status;
    };
    QCOMPARE(stopped_after(a_path, by_address, 4), 1);
    QCOMPARE(stopped_after(b_path, by_name, 2), 1);
    const Outcome o =
        run(QStringList{"upgrade", a_path, "--port", by_address, "--resume"} + options);
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(
        o.last(by_address, QStringLiteral("resume")).value(QStringLiteral("reason")).toString(),
        QStringLiteral("another image"));
    QCOMPARE(
        o.last(by_address, QStringLiteral("result")).value(QStringLiteral("sha256")).toString(),
        sha(a));
    QCOMPARE(s.sensor.stats().image_sha256, sha(a));
}

void TstCliNetworkPorts::distance_over_raw_tcp_on_two_servers_in_parallel() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.paced_output = false;
    ServedSensor a(config);
    config.fixed_distance = 2345;
    ServedSensor b(config);
    const QString first = a.server->raw_name();
    const QString second = b.server->rfc2217_name();
    const Outcome o = run({"distance", "--port", first, "--port", second, "--protocol", "triggered",
                           "--period", "150", "--count", "3", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(o.last(first, QStringLiteral("reading")).value(QStringLiteral("values")).toArray(),
             QJsonArray{1234});
    QCOMPARE(o.last(second, QStringLiteral("reading")).value(QStringLiteral("values")).toArray(),
             QJsonArray{2345});
}

// The ports connect at the same time: a good port named after one that takes the whole
// connect time-out (3 s) is done long before that one gives up.
void TstCliNetworkPorts::a_port_that_times_out_holds_up_no_other() {
    ServedSensor good;
    SilentListener unreachable(true);  // its connections are never answered
    QVERIFY(unreachable.port() != 0);
    const QString late = QStringLiteral("tcp://127.0.0.1:%1").arg(unreachable.port());
    const QString port = good.server->rfc2217_name();
    QElapsedTimer t;
    t.start();
    const Outcome o = run({"version", "--port", late, "--port", port, "--json"});
    QCOMPARE(o.status, 1);
    QCOMPARE(o.last(late, QStringLiteral("error")).value(QStringLiteral("error")).toString(),
             QStringLiteral("cannot open the port: connection timed out"));
    QVERIFY2(!o.last(port, QStringLiteral("version")).isEmpty(), o.out.constData());
    // The good port's version is written before the other port's failure.
    const int result_at =
        o.out.indexOf(QStringLiteral("{\"port\":\"%1\",\"event\":\"version\"").arg(port).toUtf8());
    const int error_at =
        o.out.indexOf(QStringLiteral("{\"port\":\"%1\",\"event\":\"error\"").arg(late).toUtf8());
    QVERIFY2(result_at >= 0 && error_at > result_at, o.out.constData());
    // One time-out in all, not one after another (generous for a loaded machine).
    QVERIFY2(t.elapsed() < 3000 + 2500, qPrintable(QString::number(t.elapsed())));
}

void TstCliNetworkPorts::connection_failures_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << "refused"
                             << "tcp"
                             << "connection refused";
    QTest::newRow("no rfc2217 negotiation") << "silent"
                                            << "rfc2217"
                                            << "the server did not answer the RFC 2217 negotiation";
}

// The default time-out of 3 s applies; the messages are the text table's English ones.
void TstCliNetworkPorts::connection_failures() {
    QFETCH(QString, server);
    QFETCH(QString, scheme);
    QFETCH(QString, message);
    std::unique_ptr<SilentListener> listener;
    quint16 number = free_loopback_port();
    if (server == QLatin1String("silent")) {
        listener = std::make_unique<SilentListener>();
        number = listener->port();
    }
    const QString port = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(number);
    const Outcome o = run({"version", "--port", port, "--json"});
    QCOMPARE(o.status, 1);
    const QString error =
        o.last(port, QStringLiteral("error")).value(QStringLiteral("error")).toString();
    QCOMPARE(error, QStringLiteral("cannot open the port: ") + message);
}

QTEST_MAIN(TstCliNetworkPorts)
#include "tst_cli_network_ports.moc"
