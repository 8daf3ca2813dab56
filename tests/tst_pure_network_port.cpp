// Network ports without a network: the names and their short forms, and the Telnet option
// decoding, negotiation and commands of RFC 2217 over worked examples.
#include <QtTest>

#include "link/network_port_name.h"
#include "link/telnet_options.h"
#include "support/pure/bytes.h"

namespace {

// The events as text: "will 44", "do 0", "sb 44: 65 00 00 25 80".
QString describe(const std::vector<telnet::Event>& events) {
    QStringList out;
    for (const telnet::Event& e : events) {
        // Options are printed in decimal, so the byte 2C appears as 44. Only a subnegotiation
        // prints its payload, and toHex writes that in lower case, which the expected texts have
        // to match.
        switch (e.kind) {
            case telnet::Event::Kind::Will:
                out << QStringLiteral("will %1").arg(e.option);
                break;
            case telnet::Event::Kind::Wont:
                out << QStringLiteral("wont %1").arg(e.option);
                break;
            case telnet::Event::Kind::Do:
                out << QStringLiteral("do %1").arg(e.option);
                break;
            case telnet::Event::Kind::Dont:
                out << QStringLiteral("dont %1").arg(e.option);
                break;
            case telnet::Event::Kind::Subnegotiation:
                out << QStringLiteral("sb %1: %2")
                           .arg(e.option)
                           .arg(QString::fromLatin1(e.payload.toHex(' ')));
                break;
        }
    }
    // No events join to an empty text, which is what the rows with "" expect.
    return out.join(QStringLiteral(", "));
}

}  // namespace

// The tests call the naming and Telnet code directly with text and bytes, so no socket is opened
// and no server has to run.
class TestNetworkPort : public QObject {
    Q_OBJECT
  private slots:
    void names_data();
    void names();
    void identities_data();
    void identities();
    void decoder_data();
    void decoder();
    void overlong_subnegotiation_is_dropped_and_the_stream_goes_on();
    void negotiation_answers_once();
    void com_port_commands();
};

void TestNetworkPort::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("short_form");
    // Rows with valid set to false carry "" and 0 for host and port; names() does not compare
    // those two when parsing fails.
    const auto row = [](const char* tag, const char* name, bool network, bool valid, bool rfc,
                        const char* host, int port, const char* short_form) {
        QTest::newRow(tag) << QString::fromUtf8(name) << network << valid << rfc
                           << QString::fromUtf8(host) << port << QString::fromUtf8(short_form);
    };
    row("raw", "tcp://127.0.0.1:4001", true, true, false, "127.0.0.1", 4001, "127.0.0.1:4001");
    row("rfc2217", "rfc2217://line-7.plant:2217", true, true, true, "line-7.plant", 2217,
        "line-7.plant:2217");
    // The scheme is matched without regard to case.
    row("scheme in capitals", "RFC2217://10.0.0.9:7000", true, true, true, "10.0.0.9", 7000,
        "10.0.0.9:7000");
    // The brackets only separate the address from the port: they are dropped from the host and
    // kept in the short form.
    row("ipv6 in brackets", "tcp://[::1]:4001", true, true, false, "::1", 4001, "[::1]:4001");
    row("trailing slash", "tcp://host:1/", true, true, false, "host", 1, "host:1");
    // From here to the row with nothing after the scheme, the scheme alone makes it a network
    // name, while parse refuses the address. The two answers are kept apart so that a mistyped
    // address is not taken for a device.
    row("no port", "tcp://127.0.0.1", true, false, false, "", 0, "127.0.0.1");
    row("port 0", "tcp://127.0.0.1:0", true, false, false, "", 0, "127.0.0.1:0");
    // One more than 65535, the highest port number.
    row("port too large", "tcp://127.0.0.1:65536", true, false, false, "", 0, "127.0.0.1:65536");
    row("port not a number", "tcp://h:4x", true, false, false, "", 0, "h:4x");
    row("no host", "rfc2217://:4001", true, false, false, "", 0, ":4001");
    // Without brackets the end of the host is unclear, since ::1:4001 is itself a well-formed IPv6
    // address.
    row("bare ipv6", "tcp://::1:4001", true, false, false, "", 0, "::1:4001");
    row("blank in host", "tcp://a b:1", true, false, false, "", 0, "a b:1");
    // Nothing is left once the scheme is removed, so the short form falls back to the whole name.
    row("nothing after scheme", "tcp://", true, false, false, "", 0, "tcp://");
    row("device path", "/dev/ttyUSB0", false, false, false, "", 0, "ttyUSB0");
    row("demo link", "/tmp/sensor-demo-a1b2c3/modbus", false, false, false, "", 0, "modbus");
    row("system name", "ttyS0", false, false, false, "", 0, "ttyS0");
    // An unknown scheme is not a network name, and its short form is the text after the last
    // slash, as for a device path.
    row("other scheme", "udp://127.0.0.1:1", false, false, false, "", 0, "127.0.0.1:1");
}

void TestNetworkPort::names() {
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, short_form);
    QCOMPARE(network_port::is_network_name(name), network);
    const std::optional<network_port::Address> a = network_port::parse(name);
    QCOMPARE(a.has_value(), valid);
    // The parts can be read only when parsing succeeded; the short form below is checked for
    // refused names too, as they can still be shown.
    if (a) {
        QCOMPARE(a->kind == network_port::Kind::Rfc2217, rfc2217);
        QCOMPARE(a->host, host);
        QCOMPARE(int(a->port), port);
    }
    QCOMPARE(network_port::short_name(name), short_form);
}

// Every name of one server gives one identity; another server, another one.
void TestNetworkPort::identities_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("identity");
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << 4002 << "net://localhost:4002";
    QTest::newRow("another loopback address") << "127.0.1.1" << 4002 << "net://localhost:4002";
    QTest::newRow("IPv6 loopback") << "::1" << 4002 << "net://localhost:4002";
    // Not a loopback address: it becomes localhost because identities() lists it among the
    // machine's own addresses.
    QTest::newRow("an address of this machine") << "192.168.7.20" << 4002 << "net://localhost:4002";
    // Must equal the identity in the next row, where the same server is reached by its plain IPv4
    // address.
    QTest::newRow("IPv4 mapped into IPv6") << "::ffff:10.0.0.5" << 4001 << "net://10.0.0.5:4001";
    QTest::newRow("another server") << "10.0.0.5" << 4001 << "net://10.0.0.5:4001";
    QTest::newRow("another port of it") << "10.0.0.5" << 4002 << "net://10.0.0.5:4002";
    // The brackets keep the port apart from the colons of the address.
    QTest::newRow("IPv6 in brackets") << "2001:db8::7" << 4001 << "net://[2001:db8::7]:4001";
}

void TestNetworkPort::identities() {
    QFETCH(QString, peer);
    QFETCH(int, port);
    QFETCH(QString, identity);
    // A fixed list instead of the addresses of the machine running the test, so the results are
    // the same everywhere.
    const QList<QHostAddress> own{QHostAddress(QStringLiteral("192.168.7.20")),
                                  QHostAddress(QStringLiteral("fe80::1"))};
    QCOMPARE(network_port::identity(QHostAddress(peer), static_cast<quint16>(port), own), identity);
}

void TestNetworkPort::decoder_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("events");
    QTest::newRow("plain data") << hex("01 03 02 05 DC") << hex("01 03 02 05 DC") << "";
    // 255 introduces a command, so a data byte of that value is sent twice and must come out once.
    QTest::newRow("escaped 255 in data") << hex("AA FF FF 55") << hex("AA FF 55") << "";
    // FF FD 2C is do 44, FF FB 00 is will 0, FF FE 05 is dont 5 and FF FC 01 is wont 1. What
    // remains between them is the data 01 02 03.
    QTest::newRow("negotiation between data") << hex("01 FF FD 2C 02 FF FB 00 FF FE 05 FF FC 01 03")
                                              << hex("01 02 03") << "do 44, will 0, dont 5, wont 1";
    // 00 01 C2 00 is read with the highest byte first: 65536 + 49664 = 115200. The 7E after the
    // closing FF F0 is ordinary data again.
    QTest::newRow("baud rate reply, 115200")
        << hex("FF FA 2C 65 00 01 C2 00 FF F0 7E") << hex("7E") << "sb 44: 65 00 01 c2 00";
    // The first FF FF is one payload byte of 255, and only the FF F0 after it closes the block.
    // Pairing the bytes wrongly would end the payload too early or never.
    QTest::newRow("escaped 255 in a subnegotiation")
        << hex("FF FA 2C 65 00 00 FF FF FF F0") << QByteArray() << "sb 44: 65 00 00 ff";
    // The last command, FF F0, closes a subnegotiation that was never opened, and has no effect
    // either.
    QTest::newRow("commands without meaning are dropped")
        << hex("41 FF F1 42 FF F9 43 FF F0 44") << hex("41 42 43 44") << "";
    // The command FF FD 03 arrives before the closing FF F0. The unfinished block is thrown away
    // without an event, the command is reported, and 09 counts as data.
    QTest::newRow("subnegotiation broken off by a command")
        << hex("FF FA 2C 65 01 FF FD 03 09") << hex("09") << "do 3";
    QTest::newRow("line state notice")
        << hex("FF FA 2C 6A 60 FF F0") << QByteArray() << "sb 44: 6a 60";
}

// The same stream fed whole, byte by byte and in two halves at every cut gives the same data
// and events: a command may be split anywhere between two network reads.
void TestNetworkPort::decoder() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);
    // The cuts at 0 and at the full size leave one half empty, so these also cover the whole
    // stream in one call and a call with no bytes. Each cut needs a new decoder because it carries
    // its state from one feed to the next.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        telnet::Decoder d;
        QByteArray got;
        std::vector<telnet::Event> seen;
        d.feed(stream.left(cut), &got, &seen);
        d.feed(stream.mid(cut), &got, &seen);
        QCOMPARE(got, data);
        QCOMPARE(describe(seen), events);
    }
    telnet::Decoder d;
    QByteArray got;
    std::vector<telnet::Event> seen;
    // With single bytes, a three-byte command spans three calls, which one cut in two cannot
    // produce.
    for (const char c : stream)
        d.feed(QByteArray(1, c), &got, &seen);
    QCOMPARE(got, data);
    QCOMPARE(describe(seen), events);
}

void TestNetworkPort::overlong_subnegotiation_is_dropped_and_the_stream_goes_on() {
    telnet::Decoder d;
    QByteArray data;
    std::vector<telnet::Event> events;
    // A server that never ends its subnegotiation: a megabyte is taken without growing.
    d.feed(hex("FF FA 2C 65"), &data, &events);
    // 1024 blocks of 1024 bytes. The value 11 is neither a command nor an escape, so the block
    // stays open throughout.
    for (int i = 0; i < 1024; ++i)
        d.feed(QByteArray(1024, '\x11'), &data, &events);
    // The end mark still has to be recognised while the payload is being discarded, or 01 02 would
    // be lost with it.
    d.feed(hex("FF F0 01 02"), &data, &events);
    // An overlong block gives no event at all, not even a shortened one.
    QVERIFY(events.empty());
    QCOMPARE(data, hex("01 02"));
    // The longest kept one still arrives.
    const QByteArray longest(telnet::Decoder::kMaxSubnegotiation, '\x22');
    // The limit counts the payload without the option byte 2C. A payload of exactly that length is
    // kept, and since events was empty before, it must be the only entry.
    d.feed(hex("FF FA 2C") + longest + hex("FF F0"), &data, &events);
    QCOMPARE(int(events.size()), 1);
    QCOMPARE(events.front().payload, longest);
}

void TestNetworkPort::negotiation_answers_once() {
    using telnet::Event;
    // One negotiator serves the whole test: it remembers what was asked and answered, so the
    // checks below depend on their order.
    telnet::Negotiator n;
    // In order: will 44, will 0, do 0 and do 3.
    QCOMPARE(n.opening_requests(), hex("FF FB 2C FF FB 00 FF FD 00 FF FD 03"));
    // The server agrees to what was asked: nothing more is said.
    QCOMPARE(n.answer({Event::Kind::Do, telnet::kComPortOption, {}}), QByteArray());
    QCOMPARE(n.answer({Event::Kind::Will, telnet::kBinaryOption, {}}), QByteArray());
    // Each option has two independent directions: the server's Do permits the client to use it,
    // and the server's Will announces its own use.
    QVERIFY(n.client_uses(telnet::kComPortOption));
    QVERIFY(n.server_uses(telnet::kBinaryOption));
    // Options the client does not use are refused once, however often they are asked for.
    QCOMPARE(n.answer({Event::Kind::Do, 1, {}}), hex("FF FC 01"));
    QCOMPARE(n.answer({Event::Kind::Do, 1, {}}), QByteArray());
    // Option 1 was refused above only for the client's side, so the server's offer to use it still
    // gets its own refusal. Staying silent on repeats keeps two sides from answering each other
    // forever.
    QCOMPARE(n.answer({Event::Kind::Will, 1, {}}), hex("FF FE 01"));
    QCOMPARE(n.answer({Event::Kind::Will, 1, {}}), QByteArray());
    // The server withdraws the COM-port option: the client stops using it and says so.
    QCOMPARE(n.answer({Event::Kind::Dont, telnet::kComPortOption, {}}), hex("FF FC 2C"));
    // Lets the caller tell a withdrawn or refused option from one that has merely not been
    // answered yet.
    QVERIFY(n.com_port_refused());
    QVERIFY(!n.client_uses(telnet::kComPortOption));
}

void TestNetworkPort::com_port_commands() {
    using namespace telnet::com_port;
    QCOMPARE(telnet::com_port_command(kSetBaudRate, telnet::baud_rate_value(115200)),
             hex("FF FA 2C 01 00 01 C2 00 FF F0"));
    // A value byte of 255 is doubled.
    QCOMPARE(telnet::com_port_command(kSetBaudRate, telnet::baud_rate_value(255)),
             hex("FF FA 2C 01 00 00 00 FF FF FF F0"));
    // 25 80 in hexadecimal is 37 * 256 + 128 = 9600.
    QCOMPARE(telnet::baud_rate_of(hex("00 00 25 80")), 9600u);
    // A value that is not four bytes long gives 0, which is no usable baud rate.
    QCOMPARE(telnet::baud_rate_of(hex("25 80")), 0u);
    QCOMPARE(int(telnet::data_size_code(7)), 7);
    // The code for a supported size is the number of bits itself, and 0 stands for a size that has
    // none.
    QCOMPARE(int(telnet::data_size_code(9)), 0);
    QCOMPARE(int(telnet::parity_code(QStringLiteral("Even"))), 3);
    // RFC 2217 does not number stop bits by length: 2 is two stop bits and 3 is one and a half.
    QCOMPARE(int(telnet::stop_size_code(1.5)), 3);
    QCOMPARE(telnet::escape(hex("01 FF 02")), hex("01 FF FF 02"));
}

// Runs without an application object, which is enough because nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestNetworkPort)
#include "tst_pure_network_port.moc"
