// sensor-cli's scan against simulated sensors on pseudo-terminals: a sensor of unknown speed,
// one line per sensor on a line of three, a noisy line, a sensor faster than the quiet gap,
// lines with nothing to find, a port lost mid-way, and through ser2net a server that refuses
// a speed and a raw TCP port. The command runs in-process with its output captured, in real
// time over the pseudo-terminals.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/telnet_options.h"
#include "support/cli_run.h"
#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace cli_test;

namespace {

// A small RFC 2217 server on loopback in front of a simulated sensor's pseudo-terminal that
// refuses one speed: it answers a request for that speed with the speed it keeps. Each
// connection in turn, one at a time; it ends with the object.
class SpeedRefusingServer {
  public:
    SpeedRefusingServer(const QString& device, quint32 refused)
        : device_(device), refused_(refused) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SpeedRefusingServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    QString name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }
    int refusals() const { return refusals_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int line = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            if (line >= 0) {
                termios raw{};
                ::tcgetattr(line, &raw);
                ::cfmakeraw(&raw);
                ::tcsetattr(line, TCSANOW, &raw);
                pass_on(client, line);
                ::close(line);
            }
            ::close(client);
        }
    }

    // Until the client leaves: its data to the line, the line's to it, its commands answered.
    void pass_on(int client, int line) {
        telnet::Decoder decoder;
        quint32 speed = 9600;
        char buffer[4096];
        while (!stop_) {
            pollfd both[2] = {{client, POLLIN, 0}, {line, POLLIN, 0}};
            if (::poll(both, 2, 50) <= 0)
                continue;
            if (both[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                QByteArray data;
                std::vector<telnet::Event> events;
                decoder.feed(QByteArray(buffer, static_cast<int>(n)), &data, &events);
                QByteArray answer;
                for (const telnet::Event& e : events)
                    answer += answer_to(e, &speed);
                if (!data.isEmpty() && ::write(line, data.constData(), data.size()) < 0)
                    return;
                if (!answer.isEmpty() && ::write(client, answer.constData(), answer.size()) < 0)
                    return;
            }
            if (both[1].revents & POLLIN) {
                const ssize_t n = ::read(line, buffer, sizeof buffer);
                if (n > 0) {
                    const QByteArray out =
                        telnet::escape(QByteArray(buffer, static_cast<int>(n)));
                    if (::write(client, out.constData(), out.size()) < 0)
                        return;
                }
            }
        }
    }

    QByteArray answer_to(const telnet::Event& e, quint32* speed) {
        using Kind = telnet::Event::Kind;
        const bool ours = e.option == telnet::kComPortOption ||
                          e.option == telnet::kBinaryOption ||
                          e.option == telnet::kSuppressGoAheadOption;
        switch (e.kind) {
            case Kind::Will:
                return telnet::negotiation(ours ? telnet::kDo : telnet::kDont, e.option);
            case Kind::Do:
                return telnet::negotiation(ours ? telnet::kWill : telnet::kWont, e.option);
            case Kind::Wont:
            case Kind::Dont:
                return {};
            case Kind::Subnegotiation:
                break;
        }
        if (e.option != telnet::kComPortOption || e.payload.isEmpty())
            return {};
        const auto command = static_cast<unsigned char>(e.payload.at(0));
        QByteArray value = e.payload.mid(1);
        if (command == telnet::com_port::kSetBaudRate) {
            const quint32 asked = telnet::baud_rate_of(value);
            if (asked == refused_)
                ++refusals_;
            else if (asked != 0)
                *speed = asked;
            value = telnet::baud_rate_value(*speed);
        }
        return telnet::com_port_command(
            static_cast<unsigned char>(command + telnet::com_port::kServerReply), value);
    }

    QString device_;
    quint32 refused_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> refusals_{0};
    std::thread thread_;
};

}  // namespace

class TstCliScan : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void scan_finds_a_sensor_data();
    void scan_finds_a_sensor();
    void scan_one_line_per_sensor();
    void scan_noisy_line();
    void scan_sensor_faster_than_the_quiet_gap();
    void scan_over_network_ports();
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
    // The lists: the distance page's protocols among the answers, and the addresses.
    QStringList protocols;
    for (const QJsonValue& v : row.value(QStringLiteral("protocols")).toArray())
        protocols << v.toString();
    QCOMPARE(protocols, names.mid(0, 3));
    QCOMPARE(row.value(QStringLiteral("protocol")).toString(), names.first());
    // The broadcast is answered from 0xFF, which names no Modbus address; the QXV query at the
    // first address is answered by QXV address 1.
    QCOMPARE(row.value(QStringLiteral("addresses")).toArray(),
             QJsonArray({QJsonObject{{"protocol", "qxv"}, {"address", 1}}}));
    QVERIFY(!row.contains(QStringLiteral("modbus_address")));
    QCOMPARE(row.value(QStringLiteral("qxv_address")).toInt(), 1);
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("found")).toInt(), 1);
    QSerialPort after(port);
    QVERIFY(after.open(QIODevice::ReadWrite));
}

// The addresses of each found line, "modbus/qxv" ("-" for none).
QStringList addresses_of(const QList<QJsonObject>& found) {
    QStringList out;
    for (const QJsonObject& row : found) {
        const auto number = [&row](const char* field) {
            const QJsonValue v = row.value(QString::fromLatin1(field));
            return v.isUndefined() ? QStringLiteral("-") : QString::number(v.toInt());
        };
        out << number("modbus_address") + QLatin1Char('/') + number("qxv_address");
    }
    return out;
}

// Three sensors on one pair, each at one address for both protocols: three found lines, each
// with its own addresses, and the result counts three; the first also answered the questions
// asked of the whole line.
void TstCliScan::scan_one_line_per_sensor() {
    sim::SimConfig config;
    config.baud = 19200;
    config.bus_sensors = {{17, 17}, {30, 30}};
    auto bus = start_sim(config);
    const QString port = bus->slave_path();
    const Outcome o = run({"scan", "--port", port, "--bauds", "19200", "--addresses", "1-30",
                           "--timeout", "100", "--json"});
    QCOMPARE(o.status, 0);
    const QList<QJsonObject> found = finds(o, port);
    QCOMPARE(addresses_of(found), QStringList({"1/1", "17/17", "30/30"}));
    for (const QJsonObject& row : found)
        QCOMPARE(row.value(QStringLiteral("baud")).toInt(), 19200);
    QCOMPARE(found[0].value(QStringLiteral("answers")).toArray().size(), 5);
    QCOMPARE(found[1].value(QStringLiteral("protocols")).toArray(), QJsonArray({"modbus", "qxv"}));
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("found")).toInt(), 3);
}

// A noise byte every 20 ms (sensor-sim --random-bytes 50): the sensor is found with every
// answer all the same.
void TstCliScan::scan_noisy_line() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    auto sensor = start_sim(config);
    sim::SimFaults noise;
    noise.random_bytes_per_second = 50;
    sensor->set_faults(noise);
    const QString port = sensor->slave_path();
    const Outcome o = run({"scan", "--port", port, "--bauds", "9600,19200", "--addresses", "1-3",
                           "--timeout", "100", "--json"});
    QCOMPARE(o.status, 0);
    const QList<QJsonObject> found = finds(o, port);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].value(QStringLiteral("baud")).toInt(), 9600);
    QCOMPARE(found[0].value(QStringLiteral("answers")).toArray(),
             QJsonArray({"triggered", "modbus", "qxv", "information", "bootloader"}));
    QCOMPARE(addresses_of(found), QStringList{"1/1"});
}

// A sensor at 115200 that sends a distance frame every 2 ms: found by its frames' structure.
void TstCliScan::scan_sensor_faster_than_the_quiet_gap() {
    sim::SimConfig config;
    config.baud = 115200;
    config.fixed_distance = 1234;
    config.auto_transmit = sim::AutoTransmit::Distance;
    config.auto_period_ms = 2;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    const Outcome o = run({"scan", "--port", port, "--bauds", "9600,115200", "--no-scan",
                           "--timeout", "100", "--json"});
    QCOMPARE(o.status, 0);
    const QList<QJsonObject> found = finds(o, port);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].value(QStringLiteral("baud")).toInt(), 115200);
    QCOMPARE(found[0].value(QStringLiteral("answers")).toArray().first().toString(),
             QStringLiteral("auto"));
    QCOMPARE(found[0].value(QStringLiteral("reading_mm")).toInt(), 1234);
}

// Over the network: an RFC 2217 server that refuses 14400 (the test's own), which is skipped
// and named while the search goes on and finds the sensor at 9600 (exit status 0); through
// ser2net, the raw TCP port is searched at the server's speed only, once, and says so.
void TstCliScan::scan_over_network_ports() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    auto sensor = start_sim(config);
    std::unique_ptr<SpeedRefusingServer> refusing =
        std::make_unique<SpeedRefusingServer>(sensor->slave_path(), 14400);
    const QString rfc2217 = refusing->name();
    const Outcome refused = run({"scan", "--port", rfc2217, "--bauds", "14400,9600", "--no-scan",
                                 "--timeout", "100", "--json"});
    QCOMPARE(refused.status, 0);
    QCOMPARE(finds(refused, rfc2217).size(), 1);
    QCOMPARE(finds(refused, rfc2217)[0].value(QStringLiteral("baud")).toInt(), 9600);
    const QJsonObject result = refused.last(rfc2217, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("skipped_bauds")).toArray(), QJsonArray({14400}));
    QVERIFY2(refused.err.contains("14400 baud skipped"), refused.err.constData());
    QCOMPARE(refusing->refusals(), 1);
    refusing.reset();

    Ser2NetServer server(sensor->slave_path());
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    const QString raw = server.raw_name();
    const Outcome fixed = run({"scan", "--port", raw, "--no-scan", "--timeout", "100", "--json"});
    QCOMPARE(fixed.status, 0);
    const QList<QJsonObject> found = finds(fixed, raw);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].value(QStringLiteral("baud")).toInt(), 0);
    QCOMPARE(found[0].value(QStringLiteral("line_speed_fixed")).toBool(), true);
    QCOMPARE(fixed.last(raw, QStringLiteral("result")).value(QStringLiteral("line_speed_fixed")),
             QJsonValue(true));
    // The text output says so.
    const Outcome text = run({"scan", "--port", raw, "--no-scan", "--timeout", "100"});
    QCOMPARE(text.status, 0);
    QVERIFY2(text.out.contains("the server's speed and framing  triggered,"), text.out.constData());
    QVERIFY2(text.out.contains("1 sensor found; one speed tried, the server's"),
             text.out.constData());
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
