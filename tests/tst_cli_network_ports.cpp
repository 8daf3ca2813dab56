// sensor-cli on network ports: simulated sensors on pseudo-terminals served by ser2net on
// loopback. A Modbus read and write and an upgrade with a speed change over RFC 2217, distance
// over raw TCP, two servers in parallel, and the failures to connect with their messages.
// With the tests' own RFC 2217 server: a speed the server refuses, and a server that floods
// the program with option requests and reads nothing. A server stopped in the middle of an
// upgrade after its speed change, and of a distance run.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "sim/sim_pty.h"
#include "support/cli_run.h"
#include "support/fake_rfc2217_server.h"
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
    void a_speed_the_server_refuses_is_never_asked_of_the_bootloader();
    void a_raw_tcp_port_refuses_a_speed_change_at_once();
    void a_port_lost_after_the_speed_change_names_the_speed_and_the_resume_starts_there();
    void a_distance_run_whose_port_is_lost_ends_with_its_summary();
    void a_server_that_floods_options_and_reads_nothing_is_dropped_data();
    void a_server_that_floods_options_and_reads_nothing_is_dropped();

  private:
    QTemporaryDir state_;  // the upgrade's memory of each port
};

namespace {

// Calls `stop` once `due` holds, looking every 10 ms while a command runs in this thread's
// event loop.
struct StopWhen {
    template <typename Due, typename Stop>
    StopWhen(Due due, Stop stop) {
        QObject::connect(&timer, &QTimer::timeout, [this, due, stop] {
            if (!done && due()) {
                done = true;
                stop();
            }
        });
        timer.start(10);
    }
    QTimer timer;
    bool done = false;
};

QString write_image(const QTemporaryDir& dir, const QByteArray& bytes) {
    return cli_test::write_file(dir.filePath(QStringLiteral("fw.bin")), bytes);
}

}  // namespace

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

// A server whose line takes 9600 only: the speed is asked of the server first, and on its
// refusal the bootloader never hears of 115200; the upgrade runs at 9600 and says why, and the
// sensor answers at 9600 afterwards.
void TstCliNetworkPorts::a_speed_the_server_refuses_is_never_asked_of_the_bootloader() {
    sim::SimConfig config;
    config.paced_output = false;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    FakeRfc2217Server server(sensor.slave_path(), {9600});
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString port = server.name();
    QTemporaryDir dir;
    const QByteArray bytes = image_of(3000);
    const QString image = write_image(dir, bytes);
    Outcome o = run(
        {"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "512", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    const QJsonObject refused = o.last(port, QStringLiteral("speed"));
    QCOMPARE(refused.value(QStringLiteral("refused_baud")).toInt(), 115200);
    QCOMPARE(refused.value(QStringLiteral("reason")).toString(),
             QStringLiteral("the server refused the line settings"));
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("sha256")).toString(), sha(bytes));
    QCOMPARE(result.value(QStringLiteral("refused_baud")).toInt(), 115200);
    QVERIFY(!result.contains(QStringLiteral("sensor_baud")));
    QCOMPARE(sensor.stats().image_sha256, sha(bytes));
    QCOMPARE(sensor.stats().baud, 9600);
    // Open at 9600, the trial of 115200, back to 9600: never more.
    QCOMPARE(server.speeds_asked(), (std::vector<int>{9600, 115200, 9600}));
    QCOMPARE(server.line_speed(), 9600);

    o = run({"version", "--port", port, "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
}

// The server of a raw TCP port keeps its line's speed: --speed is refused before the port is
// opened, and the sensor hears nothing.
void TstCliNetworkPorts::a_raw_tcp_port_refuses_a_speed_change_at_once() {
    ServedSensor s;
    const QString port = s.server->raw_name();
    QTemporaryDir dir;
    const QString image = write_image(dir, image_of(3000));
    const Outcome o = run({"upgrade", image, "--port", port, "--speed", "115200", "--json"});
    QCOMPARE(o.status, 1);
    const QString error =
        o.last(port, QStringLiteral("error")).value(QStringLiteral("error")).toString();
    QVERIFY2(error.contains(QStringLiteral("raw TCP port")) &&
                 error.contains(QStringLiteral("rfc2217://")),
             qPrintable(error));
    QVERIFY(!o.out.contains("Ajusting"));
    QCOMPARE(s.sensor.stats().requests, 0);
    QCOMPARE(s.sensor.stats().handshakes, 0);
}

// ser2net stopped while the packets go out at 115200: the result names the speed the bootloader
// listens at and keeps it, so the resume's handshake goes there first (no search at 9600) and
// the image completes.
void TstCliNetworkPorts::
    a_port_lost_after_the_speed_change_names_the_speed_and_the_resume_starts_there() {
    sim::SimConfig config;
    config.paced_output = false;
    ServedSensor s(config);
    const QString port = s.server->rfc2217_name();
    QTemporaryDir dir;
    const QByteArray bytes = image_of(40 * 128);
    const QString image = write_image(dir, bytes);
    sim::SimFaults faults;
    faults.drop_after_packet = 6;  // silent from there: the run is surely still at 115200
    s.sensor.set_faults(faults);
    Outcome o;
    {
        StopWhen stop([&] { return s.sensor.stats().line_dropped; }, [&] { s.server->stop(); });
        o = run({"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "128",
                 "--json"});
    }
    QCOMPARE(o.status, 1);
    QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("error")).toString(),
             QStringLiteral("port lost: network connection closed"));
    QCOMPARE(result.value(QStringLiteral("sensor_baud")).toInt(), 115200);
    QCOMPARE(s.sensor.stats().baud, 115200);

    s.sensor.set_faults(sim::SimFaults());  // (the sensor still listens at 115200)
    QString error;
    QVERIFY2(s.server->start(&error), qPrintable(error));
    o = run({"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "128",
             "--resume", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    QJsonObject first_speed;
    for (const QJsonObject& e : o.objects())
        if (first_speed.isEmpty() &&
            e.value(QStringLiteral("event")).toString() == QLatin1String("speed"))
            first_speed = e;
    QCOMPARE(first_speed.value(QStringLiteral("baud")).toInt(), 115200);
    result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("sha256")).toString(), sha(bytes));
    QCOMPARE(s.sensor.stats().image_sha256, sha(bytes));
    QCOMPARE(s.sensor.stats().baud, 9600);
}

// The readings that came before the server went away are summed up, and the run fails with why.
void TstCliNetworkPorts::a_distance_run_whose_port_is_lost_ends_with_its_summary() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.paced_output = false;
    ServedSensor s(config);
    const QString port = s.server->rfc2217_name();
    Outcome o;
    {
        StopWhen stop([&] { return s.sensor.stats().replies >= 3; }, [&] { s.server->stop(); });
        o = run({"distance", "--port", port, "--protocol", "triggered", "--period", "50", "--count",
                 "100000", "--json"});
    }
    QCOMPARE(o.status, 1);
    const QJsonObject summary = o.last(port, QStringLiteral("summary"));
    QVERIFY2(!summary.isEmpty(), o.out.constData());
    QVERIFY2(summary.value(QStringLiteral("readings")).toInt() >= 1, o.out.constData());
    QCOMPARE(summary.value(QStringLiteral("error")).toString(),
             QStringLiteral("port lost: network connection closed"));
    QCOMPARE(summary.value(QStringLiteral("ok")).toBool(true), false);
    const QJsonObject channel =
        summary.value(QStringLiteral("channels")).toArray().at(0).toObject();
    QCOMPARE(channel.value(QStringLiteral("min")).toInt(), 1234);
}

void TstCliNetworkPorts::a_server_that_floods_options_and_reads_nothing_is_dropped_data() {
    QTest::addColumn<bool>("once_open");
    QTest::newRow("while connecting") << false;
    QTest::newRow("once open") << true;
}

// Every option request wants an answer and the server reads none: the answers wait under the
// send cap, and once it is reached the server is dropped with the reason, whether the port is
// still being opened or open already.
void TstCliNetworkPorts::a_server_that_floods_options_and_reads_nothing_is_dropped() {
    QFETCH(bool, once_open);
    sim::SimConfig config;
    config.fixed_distance = 1234;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    FakeRfc2217Server server(sensor.slave_path(), {9600},
                             once_open ? FakeRfc2217Server::Behaviour::FloodOnceOpen
                                       : FakeRfc2217Server::Behaviour::FloodFromTheStart);
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString port = server.name();
    const Outcome o = run({"distance", "--port", port, "--protocol", "triggered", "--period", "50",
                           "--count", "100000", "--json"});
    QCOMPARE(o.status, 1);
    if (once_open) {
        const QJsonObject summary = o.last(port, QStringLiteral("summary"));
        QCOMPARE(summary.value(QStringLiteral("error")).toString(),
                 QStringLiteral("port lost: the server takes no data"));
    } else {
        QCOMPARE(o.last(port, QStringLiteral("error")).value(QStringLiteral("error")).toString(),
                 QStringLiteral("cannot open the port: the server takes no data"));
    }
}

QTEST_MAIN(TstCliNetworkPorts)
#include "tst_cli_network_ports.moc"
