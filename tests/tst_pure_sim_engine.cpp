// The simulated sensor's engine, driven with virtual time: every request kind it answers,
// the line rules (quiet-gap framing, speed, pacing, echo) and the faults it injects.
#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "frames/frames.h"
#include "sim/sensor_frames.h"
#include "sim/sim_engine.h"
#include "sim/sim_modbus.h"
#include "support/pure/bytes.h"
#include "support/pure/test_image.h"

using sim::SimConfig;
using sim::SimEngine;
using sim::SimFaults;
using sim::SimOutput;

Q_DECLARE_METATYPE(SimFaults)

namespace {

int at(const QByteArray& bytes, int index) {
    return static_cast<std::uint8_t>(bytes.at(index));
}
int be16_at(const QByteArray& bytes, int index) {
    return (at(bytes, index) << 8) | at(bytes, index + 1);
}

SimConfig pinned() {
    SimConfig config;
    config.fixed_distance = 1234;  // channels report 1234, 1334, 1434, 1534
    return config;
}

// The sensor on a line with a virtual clock: a request goes in, the quiet gap passes, and
// what the sensor writes comes back.
class Line {
  public:
    explicit Line(const SimConfig& config = pinned()) : engine(config) {}

    QByteArray ask(const QByteArray& request, int line_baud = 0) {
        outputs.clear();
        keep(engine.feed(t, request, line_baud));
        const double deadline = engine.next_deadline();
        if (std::isfinite(deadline)) {
            t = deadline;
            keep(engine.tick(t));
        }
        QByteArray answer;
        double end = t;
        for (const SimOutput& out : outputs) {
            if (!out.echo) {
                answer.append(out.bytes);
                end = std::max(end, out.start + SimEngine::line_time(out.bytes.size(), out.baud));
            }
        }
        t = end + 0.05;  // a quiet line before the next request
        return answer;
    }

    SimEngine engine;
    double t = 1.0;
    std::vector<SimOutput> outputs;

  private:
    void keep(const std::vector<SimOutput>& more) {
        outputs.insert(outputs.end(), more.begin(), more.end());
    }
};

QByteArray handshake(const QByteArray& name, int size, int count, int resume) {
    return frames::adda_frame(
        0xFF, 0x01,
        hex("0001") + name + be16(size) + be16(count) + QByteArray(1, static_cast<char>(resume)));
}

QByteArray packet(int number, int count, const QByteArray& data) {
    return frames::adda_frame(0xFF, 0x02, hex("0001") + be16(number) + be16(count) + data);
}

// Fields of a bootloader answer found the way the program finds it.
struct BootReply {
    int command = -1;
    int number = -1;  // offsets 9..10 of 0x82
    int status = -1;  // offset 11 of 0x81, 13 of 0x82
};

BootReply boot_reply(const QByteArray& reply) {
    BootReply r;
    const QByteArray frame = frames::adda_locate(reply);
    if (frame.isEmpty()) {
        return r;
    }
    r.command = at(frame, 6);
    if (r.command == 0x81 && frame.size() >= 12) {
        r.status = at(frame, 11);
    } else if (r.command == 0x82 && frame.size() >= 14) {
        r.number = be16_at(frame, 9);
        r.status = at(frame, 13);
    }
    return r;
}

}  // namespace

class TestSimEngine : public QObject {
    Q_OBJECT

  private slots:
    void answers_data();
    void answers();
    void sensors_on_one_line_data();
    void sensors_on_one_line();
    void moving_distance_is_plausible_and_repeatable();
    void frequency_selection_runs_then_settles();
    void frequency_replies_data();
    void frequency_replies();
    void modbus_register_map_from_model_file();
    void modbus_model_file_errors_data();
    void modbus_model_file_errors();
    void upgrade_with_speed_change_and_resume();
    void bootloader_refusals_data();
    void bootloader_refusals();
    void speed_change_data();
    void speed_change();
    void version_reply_layout();
    void information_reply_layout();
    void waveform_window_follows_display_mode_data();
    void waveform_window_follows_display_mode();
    void waveform_shows_burst_and_echo();
    void waveform_address();
    void framing_by_quiet_gap();
    void answers_are_paced_and_queued();
    void bootloader_request_ends_at_its_length_data();
    void bootloader_request_ends_at_its_length();
    void auto_transmit_data();
    void auto_transmit();
    void single_wire_echo();
    void faults_data();
    void faults();
    void split_and_noise();
    void drop_line_after_packet();
    void merged_requests_are_replies_of_their_own_data();
    void merged_requests_are_replies_of_their_own();
    void random_byte_stream_data();
    void random_byte_stream();
};

// Requests and the exact bytes the sensor answers with (distance pinned at 1234 mm).
void TestSimEngine::answers_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("trigger") << "" << hex("FF") << hex("FF 04 D2 D5");
    QTest::newRow("trigger four-channel")
        << "four" << hex("FF") << hex("FF 04 D2 05 36 05 9A 05 FE B2");
    QTest::newRow("two triggers in one burst")
        << "" << hex("FF FF") << hex("FF 04 D2 D5 FF 04 D2 D5");
    QTest::newRow("modbus read 0100 at own address")
        << "" << hex("01 03 01 00 00 01 85 F6") << hex("01 03 02 04 D2 3A D9");
    QTest::newRow("modbus read 0100 at FF answered from FF")
        << "" << hex("FF 03 01 00 00 01 90 28") << hex("FF 03 02 04 D2 13 0D");
    QTest::newRow("program's default user trigger reads 0101")
        << "" << hex("01 03 01 01 00 01 D4 36") << hex("01 03 02 04 D2 3A D9");
    QTest::newRow("modbus answering as FF")
        << "answer_ff" << hex("01 03 01 00 00 01 85 F6") << hex("FF 03 02 04 D2 13 0D");
    QTest::newRow("modbus write echoed")
        << "" << hex("01 06 02 00 00 05 48 71") << hex("01 06 02 00 00 05 48 71");
    QTest::newRow("modbus unknown register")
        << "" << hex("01 03 09 99 00 01 57 B9") << hex("01 83 02 C0 F1");
    QTest::newRow("modbus write to read-only register")
        << "" << hex("01 06 01 00 00 05 48 35") << hex("01 86 02 C3 A1");
    QTest::newRow("modbus for another slave") << "" << hex("02 03 01 00 00 01 85 C5") << hex("");
    QTest::newRow("modbus with bad CRC") << "" << hex("01 03 01 00 00 01 85 F7") << hex("");
    QTest::newRow("QXV at its address")
        << "" << hex("55 AA 01 01 01") << hex("55 AA 01 01 04 D2 D7");
    QTest::newRow("QXV at another address") << "" << hex("55 AA 05 01 05") << hex("");
    QTest::newRow("threshold") << "" << hex("FB 05 03 E8 EB") << hex("FB 85 03 E8 00 6B");
    QTest::newRow("negative polarity") << "" << hex("FB 06 00 00 01") << hex("FB 86 00 00 00 81");
    QTest::newRow("unknown polarity refused")
        << "" << hex("FB 06 00 02 03") << hex("FB 86 00 02 01 84");
    QTest::newRow("threshold with bad sum") << "" << hex("FB 05 03 E8 EC") << hex("");
    QTest::newRow("noise before a frame is skipped")
        << "" << hex("13 37 00 55 AA 01 01 01") << hex("55 AA 01 01 04 D2 D7");
    QTest::newRow("user trigger, two 16-bit values")
        << "custom16" << hex("AA 01") << hex("AA 55 04 D2 05 36 36 52");
    QTest::newRow("user trigger, two 8-bit values in cm")
        << "custom8" << hex("AA 01") << hex("AA 55 7B 85 D2 BF");
}

void TestSimEngine::answers() {
    QFETCH(QString, setup);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);

    SimConfig config = pinned();
    config.four_channel = setup == "four";
    config.modbus_answer_ff = setup == "answer_ff";
    if (setup.startsWith("custom")) {
        config.custom_trigger = hex("AA 01");
        config.custom_header = hex("AA 55 99");  // cut to the start offset
        config.custom_start = 2;
        config.custom_values = 2;
        config.custom_width = setup == "custom8" ? 8 : 16;
    }
    Line line(config);
    QCOMPARE(line.ask(request).toHex(' '), answer.toHex(' '));
    const sim::SimStats stats = line.engine.stats();
    QCOMPARE(stats.requests, 1);
    QCOMPARE(stats.unanswered, answer.isEmpty() ? 1 : 0);
}

// Three sensors on one line (Modbus 3, 17 and 200; QXV 1, 17 and 9) at 19200 baud: each
// addressed request gets exactly one answer, from the sensor it names; the broadcast and the
// unaddressed requests are the first sensor's alone; an address nobody has stays silent.
void TestSimEngine::sensors_on_one_line_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    auto read = [](int address) { return frames::modbus_read_request(address, 3, 0x0100); };
    auto from = [](int address) {
        QByteArray r = hex("00 03 02 04 D2");
        r[0] = static_cast<char>(address);
        return frames::append_crc(r);
    };
    QTest::newRow("modbus 3, the first") << read(3) << from(3);
    QTest::newRow("modbus 17") << read(17) << from(17);
    QTest::newRow("modbus 200") << read(200) << from(200);
    QTest::newRow("modbus 4, nobody") << read(4) << QByteArray();
    QTest::newRow("modbus broadcast, the first only") << read(0xFF) << from(0xFF);
    QTest::newRow("slave address register of 17")
        << frames::modbus_read_request(17, 3, 0x0200) << frames::append_crc(hex("11 03 02 00 11"));
    QTest::newRow("QXV 1") << hex("55 AA 01 01 01") << hex("55 AA 01 01 04 D2 D7");
    QTest::newRow("QXV 9") << hex("55 AA 09 01 09") << hex("55 AA 09 01 04 D2 DF");
    QTest::newRow("QXV 2, nobody") << hex("55 AA 02 01 02") << QByteArray();
    QTest::newRow("trigger, the first only") << hex("FF") << hex("FF 04 D2 D5");
}

void TestSimEngine::sensors_on_one_line() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    SimConfig config = pinned();
    config.baud = 19200;
    config.modbus_address = 3;
    config.bus_sensors = {{17, 17}, {200, 9}};
    Line line(config);
    QCOMPARE(line.ask(request, 19200).toHex(' '), answer.toHex(' '));
    QCOMPARE(line.ask(request, 9600).toHex(' '), QByteArray());  // the bus runs at 19200 only
}

void TestSimEngine::moving_distance_is_plausible_and_repeatable() {
    SimConfig config;
    config.seed = 42;
    Line a(config);
    Line b(config);
    QSet<int> seen;
    for (int i = 0; i < 40; ++i) {
        const QByteArray reply = a.ask(hex("FF"));
        QCOMPARE(b.ask(hex("FF")), reply);  // same seed, same times: same readings
        QCOMPARE(reply.size(), 4);
        QCOMPARE(frames::add8(reply, 0, 3), static_cast<std::uint8_t>(reply.at(3)));
        const int distance = be16_at(reply, 1);
        QVERIFY2(distance >= 1000 && distance <= 2000, qPrintable(QString::number(distance)));
        seen.insert(distance);
        a.t += 0.5;
        b.t += 0.5;
    }
    QVERIFY(seen.size() > 10);  // it moves
}

// Automatic selection: step 1 with rising success counts for a few queries, then step 0
// with state 1 and the selected frequency, which later queries report.
void TestSimEngine::frequency_selection_runs_then_settles() {
    SimConfig config = pinned();
    config.select_rounds = 4;
    config.selected_frequency = 282;
    Line line(config);
    struct Fields {
        int success, failure, step, state, frequency;
    };
    auto fields = [](const QByteArray& reply) {
        // The program takes the whole reply as the frame: header at 0, CRC at the end.
        if (reply.size() < 15 || !frames::adda_whole_buffer(reply)) {
            return Fields{-1, -1, -1, -1, -1};
        }
        return Fields{at(reply, 7), at(reply, 8), at(reply, 9), at(reply, 10), be16_at(reply, 11)};
    };
    const QByteArray automatic = hex("AD DA 00 0B FF 01 32 02 00 93 78");
    const QByteArray query = hex("AD DA 00 0B FF 01 32 03 00 92 E8");

    Fields f = fields(line.ask(automatic));
    QCOMPARE(f.step, 1);
    QCOMPARE(f.success, 0);
    int last_success = 0;
    for (int round = 1; round < 4; ++round) {
        f = fields(line.ask(query));
        QCOMPARE(f.step, 1);
        QVERIFY(f.state != 2 && f.state != 3);
        QVERIFY(f.success > last_success);
        last_success = f.success;
    }
    f = fields(line.ask(query));
    QCOMPARE(f.step, 0);
    QCOMPARE(f.state, 1);
    QCOMPARE(f.frequency, 282);
    f = fields(line.ask(query));
    QCOMPARE(f.step, 0);
    QCOMPARE(f.frequency, 282);
    QCOMPARE(line.engine.stats().frequency, 282);
}

void TestSimEngine::frequency_replies_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("query at the default") << hex("AD DA 00 0B FF 01 32 03 00 92 E8")
                                          << hex("AD DA 00 0F FF 01 B2 00 00 00 01 01 2C 3D 2F");
    QTest::newRow("custom divider 16 gives 300")
        << hex("AD DA 00 0B FF 01 32 04 10 91 14")
        << hex("AD DA 00 0F FF 01 B2 01 00 00 01 01 2C 3C FE");
    QTest::newRow("restore default") << hex("AD DA 00 0B FF 01 32 01 00 93 88")
                                     << hex("AD DA 00 0F FF 01 B2 00 00 00 01 01 2C 3D 2F");
    QTest::newRow("divider 0 fails") << frames::adda_frame(0xFF, 0x32, hex("04 00"))
                                     << hex("AD DA 00 0F FF 01 B2 00 01 00 00 01 2C 51 2F");
}

void TestSimEngine::frequency_replies() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    Line line;
    QCOMPARE(line.ask(request).toHex(' '), answer.toHex(' '));
}

void TestSimEngine::modbus_register_map_from_model_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("__T__.inf");
    {
        QSettings model(path, QSettings::IniFormat);
        model.setValue("col", 3);
        model.setValue("row", 4);
        model.setValue("reg0rw", QString::fromUtf8("只读"));
        model.setValue("reg0value", "100");
        model.setValue("reg0name", QString::fromUtf8("处理值"));
        model.setValue("reg1name", "no register number");  // skipped
        model.setValue("reg2rw", QString::fromUtf8("读写"));
        model.setValue("reg2value", "300");
        model.setValue("reg3rw", "RW");
        model.setValue("reg3value", "3A1");
    }
    std::vector<sim::SimRegister> registers;
    QString error;
    QVERIFY2(sim::load_model_file(path, &registers, &error), qPrintable(error));
    QCOMPARE(int(registers.size()), 3);

    SimConfig config = pinned();
    config.registers = registers;
    Line line(config);
    auto read = [](int reg) { return frames::modbus_read_request(1, 3, reg); };
    auto write = [](int reg, int value) { return frames::modbus_write_request(1, 6, reg, value); };

    QCOMPARE(line.ask(write(0x0300, 77)), write(0x0300, 77));  // "读写": taken and echoed
    QCOMPARE(frames::modbus_check_end_read(line.ask(read(0x0300)), 1).value, 77);
    QCOMPARE(line.ask(write(0x03A1, -1)), write(0x03A1, -1));  // "RW"
    QCOMPARE(line.ask(write(0x0100, 5)).size(), 5);            // "只读": exception
    QCOMPARE(frames::modbus_check_end_read(line.ask(read(0x0100)), 1).value, 1234);
    // The distance registers stay even when the model does not list them.
    QCOMPARE(frames::modbus_check_end_read(line.ask(read(0x0101)), 1).value, 1234);
    QCOMPARE(line.ask(read(0x0200)).size(), 5);  // only in the built-in map

    const sim::SimStats stats = line.engine.stats();
    QCOMPARE(int(stats.registers.at(0x0300)), 77);
    QCOMPARE(int(stats.registers.at(0x03A1)), 0xFFFF);
}

void TestSimEngine::modbus_model_file_errors_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("no register number") << QByteArray("[General]\nrow=2\nreg0value=xyz\n");
    QTest::newRow("row count zero") << QByteArray("[General]\nrow=0\nreg0value=100\n");
    // Found by fuzz_modbus_model: the sensor read keys for two billion rows and never started.
    QTest::newRow("row count beyond the limit")
        << QByteArray("[General]\nrow=2000000000\nreg0value=100\n");
    // Found by fuzz_modbus_model: the register table takes one to four hexadecimal digits and
    // nothing else, so the sensor must not serve "0x10", "+10" or a quoted " 10" as register
    // 0x10 (it did, and a read-only row "0x10" then shadowed a writable row "10").
    QTest::newRow("hex prefix") << QByteArray("[General]\nrow=1\nreg0value=0x10\n");
    QTest::newRow("sign") << QByteArray("[General]\nrow=1\nreg0value=+10\n");
    QTest::newRow("quoted blank") << QByteArray("[General]\nrow=1\nreg0value=\" 10\"\n");
    QTest::newRow("five digits") << QByteArray("[General]\nrow=1\nreg0value=00010\n");
}

void TestSimEngine::modbus_model_file_errors() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("__model__.inf");
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    std::vector<sim::SimRegister> registers;
    QString error;
    QVERIFY(!sim::load_model_file(path, &registers, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(registers.empty());
}

// A whole upgrade: handshake, speed change to 115200, two packets, the line broken off, a
// resumed transfer that is told to go on at packet 3, and the return to the default speed.
void TestSimEngine::upgrade_with_speed_change_and_resume() {
    Line line;
    const QByteArray image = image_of(2500);  // 1024 + 1024 + 452
    // The handshake of a 3-packet image named fw.bin with 1024-byte packets, no resume.
    const QByteArray first =
        hex("AD DA 00 16 FF 01 01 00 01 66 77 2E 62 69 6E 04 00 00 03 00 20 F3");
    QCOMPARE(first, handshake("fw.bin", 1024, 3, 0));
    BootReply r = boot_reply(line.ask(first));
    QCOMPARE(r.command, 0x81);
    QCOMPARE(r.status, 0);

    // Speed change by code 8: the answer leaves at 9600, then the sensor listens at 115200.
    const QByteArray to_fast = hex("AD DA 00 0B FF 01 05 00 08 22 10");
    const QByteArray speed_reply = line.ask(to_fast, 9600);
    QCOMPARE(at(frames::adda_locate(speed_reply), 6), 0x85);
    QCOMPARE(line.outputs.back().baud, 9600);
    QCOMPARE(line.engine.current_baud(), 115200);

    // A packet still sent at 9600 is noise to the sensor.
    QVERIFY(line.ask(packet(1, 3, image.left(1024)), 9600).isEmpty());
    QCOMPARE(line.engine.stats().speed_mismatches, 1);

    for (int number = 1; number <= 2; ++number) {
        r = boot_reply(line.ask(packet(number, 3, image.mid((number - 1) * 1024, 1024)), 115200));
        QCOMPARE(r.command, 0x82);
        QCOMPARE(r.number, number);
        QCOMPARE(r.status, 0);
        QCOMPARE(line.outputs.back().baud, 115200);
    }
    QCOMPARE(line.engine.stats().packets_received, 2);
    QVERIFY(!line.engine.stats().image_complete);

    // The program starts again with the resume flag: packet 1 learns where to go on.
    r = boot_reply(line.ask(handshake("fw.bin", 1024, 3, 1), 115200));
    QCOMPARE(r.status, 0);
    r = boot_reply(line.ask(packet(1, 3, image.left(1024)), 115200));
    QCOMPARE(r.status, 5);
    QCOMPARE(r.number, 3);
    r = boot_reply(line.ask(packet(3, 3, image.mid(2048)), 115200));
    QCOMPARE(r.status, 0);
    QCOMPARE(r.number, 3);                       // the last packet's number equals the count
    QCOMPARE(line.outputs.back().baud, 115200);  // acknowledged at the upgrade speed...
    QCOMPARE(line.engine.current_baud(), 9600);  // ...then back at the default speed

    const sim::SimStats stats = line.engine.stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_name, QString("fw.bin"));
    QCOMPARE(stats.image, image);
    QCOMPARE(stats.image_size, 2500);
    QCOMPARE(stats.image_sha256,
             QString(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(stats.handshakes, 2);
}

void TestSimEngine::bootloader_refusals_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QByteArray>("hello");  // handshake, or empty for none
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("status");

    const QByteArray two_packets = handshake("a.bin", 128, 2, 0);
    SimFaults none;
    SimFaults refuse_handshake;
    refuse_handshake.refuse_handshake = 0x11;
    SimFaults refuse_packet_2;
    refuse_packet_2.refuse_packet = 0x09;
    refuse_packet_2.refuse_packet_number = 2;

    QTest::newRow("handshake refused on request")
        << refuse_handshake << QByteArray() << two_packets << 0x81 << -1 << 0x11;
    QTest::newRow("packet size not offered")
        << none << QByteArray() << handshake("a.bin", 100, 2, 0) << 0x81 << -1 << 0x12;
    QTest::newRow("no packets announced")
        << none << QByteArray() << handshake("a.bin", 128, 0, 0) << 0x81 << -1 << 0x11;
    QTest::newRow("packet without handshake")
        << none << QByteArray() << packet(1, 2, image_of(128)) << 0x82 << 1 << 0x01;
    QTest::newRow("packet ahead of the one wanted")
        << none << two_packets << packet(2, 2, image_of(10)) << 0x82 << 1 << 0x05;
    QTest::newRow("short packet that is not the last")
        << none << two_packets << packet(1, 2, image_of(100)) << 0x82 << 1 << 0x05;
    QTest::newRow("other packet count")
        << none << two_packets << packet(1, 3, image_of(128)) << 0x82 << 1 << 0x05;
    QTest::newRow("packet 1 taken when only packet 2 is refused")
        << refuse_packet_2 << two_packets << packet(1, 2, image_of(128)) << 0x82 << 1 << 0x00;
}

void TestSimEngine::bootloader_refusals() {
    QFETCH(SimFaults, faults);
    QFETCH(QByteArray, hello);
    QFETCH(QByteArray, request);
    QFETCH(int, command);
    QFETCH(int, number);
    QFETCH(int, status);
    Line line;
    line.engine.set_faults(faults);
    if (!hello.isEmpty()) {
        QCOMPARE(boot_reply(line.ask(hello)).status, 0);
    }
    const BootReply r = boot_reply(line.ask(request));
    QCOMPARE(r.command, command);
    QCOMPARE(r.number, number);
    QCOMPARE(r.status, status);
}

void TestSimEngine::speed_change_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("reply_command");
    QTest::addColumn<int>("new_baud");  // 0: no answer, speed kept
    QTest::newRow("code 0") << frames::adda_frame(0xFF, 0x05, hex("00 00")) << 0x85 << 9600;
    QTest::newRow("code 2") << frames::adda_frame(0xFF, 0x05, hex("00 02")) << 0x85 << 14400;
    QTest::newRow("code 5") << frames::adda_frame(0xFF, 0x05, hex("00 05")) << 0x85 << 56000;
    QTest::newRow("code 7") << frames::adda_frame(0xFF, 0x05, hex("00 07")) << 0x85 << 76800;
    QTest::newRow("code 9") << frames::adda_frame(0x01, 0x05, hex("00 09")) << 0x85 << 128000;
    QTest::newRow("code 10 unknown") << frames::adda_frame(0xFF, 0x05, hex("00 0A")) << -1 << 0;
    QTest::newRow("value 115200") << hex("AD DA 00 0B FF 01 06 04 80 D0 B6") << 0x86 << 115200;
    QTest::newRow("value 57600") << frames::adda_frame(0xFF, 0x06, hex("02 40")) << 0x86 << 57600;
    QTest::newRow("value 0") << frames::adda_frame(0xFF, 0x06, hex("00 00")) << -1 << 0;
}

void TestSimEngine::speed_change() {
    QFETCH(QByteArray, request);
    QFETCH(int, reply_command);
    QFETCH(int, new_baud);
    SimConfig config = pinned();
    config.baud = 19200;
    Line line(config);
    const QByteArray reply = line.ask(request, 19200);
    const QByteArray frame = frames::adda_locate(reply);
    QCOMPARE(frame.isEmpty() ? -1 : at(frame, 6), reply_command);
    if (new_baud == 0) {
        QCOMPARE(line.engine.current_baud(), 19200);
        return;
    }
    // The answer carries what was asked for, at the old speed.
    QVERIFY(frame.size() >= 12);  // the program's locator ignores shorter buffers
    QCOMPARE(frame.mid(7, 2), request.mid(7, 2));
    QCOMPARE(line.outputs.back().baud, 19200);
    QCOMPARE(line.engine.current_baud(), new_baud);
    // From now on a request at the old speed is noise, one at the new speed is answered.
    QVERIFY(line.ask(hex("FF"), 19200).isEmpty());
    QCOMPARE(line.ask(hex("FF"), new_baud), hex("FF 04 D2 D5"));
}

void TestSimEngine::version_reply_layout() {
    SimConfig config = pinned();
    config.version_text = "V2.7-beta";
    Line line(config);
    const QByteArray reply = line.ask(hex("AD DA 00 09 FF 01 04 47 0F"));
    const QByteArray frame = frames::adda_locate(reply);
    QCOMPARE(frame.size(), reply.size());
    const int n = frame.size();
    QCOMPARE(n, 34 + 9);
    QCOMPARE(be16_at(frame, 2), n);
    QCOMPARE(at(frame, 6), 0x84);
    // The program reads the text from offset 23 up to offset n - 11.
    QCOMPARE(frame.mid(23, n - 34), QByteArray("V2.7-beta"));
}

void TestSimEngine::information_reply_layout() {
    SimConfig config = pinned();
    config.product_type_high = 3;
    config.product_type_low = 2;
    config.model_text = "A02";
    config.version_text = "FW-9.1";
    config.hardware_version = "HW-LONG-NAME";  // cut to its 8 bytes
    Line line(config);
    const QByteArray reply = line.ask(hex("AD DA 00 09 FF 01 30 46 D8"));
    const QByteArray frame = frames::adda_locate(reply);
    QCOMPARE(frame.size(), 85);
    QCOMPARE(reply.size(), 85);
    QCOMPARE(at(frame, 6), 0xB0);
    QCOMPARE(at(frame, 23), 3);
    QCOMPARE(at(frame, 24), 2);
    QCOMPARE(frame.mid(25, 16), QByteArray("A02") + QByteArray(13, '\0'));
    QCOMPARE(frame.mid(41, 24), QByteArray("FW-9.1") + QByteArray(18, '\0'));
    QCOMPARE(frame.mid(65, 8), QByteArray("HW-LONG-"));
    QCOMPARE(be16_at(frame, 73), 1234);  // processed
    QCOMPARE(be16_at(frame, 75), 1234);  // real-time
    const int temperature = be16_at(frame, 77);
    QVERIFY(temperature > 100 && temperature < 400);
}

void TestSimEngine::waveform_window_follows_display_mode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");  // -1: not checked exactly
    QTest::addColumn<int>("end");
    QTest::newRow("smart window") << 0 << 320 << -1 << -1;
    QTest::newRow("whole echo") << 1 << 320 << 0 << sim::kFullScaleUnits;
    QTest::newRow("full resolution page 0") << 1000 << 320 << 0 << 320;
    QTest::newRow("full resolution page 2") << 1640 << 320 << 640 << 960;
    QTest::newRow("no samples") << 1 << 0 << 0 << sim::kFullScaleUnits;
}

void TestSimEngine::waveform_window_follows_display_mode() {
    QFETCH(int, mode);
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, end);
    Line line;
    const QByteArray request =
        frames::adda_frame(0xFF, 0x31, be16(count) + hex("00 96") + be16(mode) + hex("00 00"));
    const QByteArray reply = line.ask(request);
    const QByteArray frame = frames::adda_locate(reply);
    QCOMPARE(frame.size(), count + 40);
    QCOMPARE(reply.size(), count + 40);
    QCOMPARE(at(frame, 6), 0xB1);
    QCOMPARE(be16_at(frame, 9), 1234);                    // echo distance
    QCOMPARE(be16_at(frame, 11), sim::echo_units(1234));  // flight time
    QCOMPARE(be16_at(frame, 23), sim::kFullScaleUnits);   // full scale
    const int window_start = be16_at(frame, 25);
    const int window_end = be16_at(frame, 27);
    if (start >= 0) {
        QCOMPARE(window_start, start);
        QCOMPARE(window_end, end);
    } else {
        // Smart window: around the echo, narrower than the whole scale.
        QVERIFY(window_start < sim::echo_units(1234) && sim::echo_units(1234) < window_end);
        QVERIFY(window_end - window_start < sim::kFullScaleUnits);
    }
}

void TestSimEngine::waveform_shows_burst_and_echo() {
    Line line;
    const QByteArray request = hex("AD DA 00 11 FF 01 31 01 40 00 96 00 01 00 00");
    const QByteArray reply = line.ask(frames::append_crc(request));
    const QByteArray samples = frames::adda_locate(reply).mid(37, 320);
    QCOMPARE(samples.size(), 320);
    const double units_per_sample = sim::kFullScaleUnits / 320.0;
    const int echo_index = static_cast<int>(sim::echo_units(1234) / units_per_sample);
    QVERIFY2(at(samples, 0) > 200, "transmit burst at the start");
    int floor_max = 0;
    for (int i = 40; i < echo_index - 10; ++i) {
        floor_max = std::max(floor_max, at(samples, i));
    }
    QVERIFY2(floor_max < 40, "quiet noise floor between burst and echo");
    int peak_index = 40;
    for (int i = 40; i < 320; ++i) {
        if (at(samples, i) > at(samples, peak_index)) {
            peak_index = i;
        }
    }
    QVERIFY(std::abs(peak_index - echo_index) <= 1);
    QVERIFY(at(samples, peak_index) > 150);
}

void TestSimEngine::waveform_address() {
    const QByteArray to_seven = hex("AD DA 00 09 07 01 30 C7 29");
    Line default_address;  // 0xFF
    QVERIFY(default_address.ask(to_seven).isEmpty());
    QCOMPARE(default_address.ask(hex("AD DA 00 09 FF 01 30 46 D8")).size(), 85);
    SimConfig config = pinned();
    config.wave_address = 7;
    Line seven(config);
    QCOMPARE(seven.ask(to_seven).size(), 85);
    QCOMPARE(seven.ask(hex("AD DA 00 09 FF 01 30 46 D8")).size(), 85);
}

// A request ends after 5 ms of silence: pieces closer together are one request, pieces
// further apart are separate (and here incomplete) ones.
void TestSimEngine::framing_by_quiet_gap() {
    SimEngine engine(pinned());
    QCOMPARE(engine.frame_gap(), 0.005);
    QVERIFY(std::isinf(engine.next_deadline()));
    QVERIFY(engine.feed(1.000, hex("01 03 01")).empty());
    QVERIFY(engine.tick(1.004).empty());
    QVERIFY(engine.feed(1.004, hex("00 00 01 85 F6")).empty());
    QCOMPARE(engine.next_deadline(), 1.009);
    QVERIFY(engine.tick(1.0089).empty());
    std::vector<SimOutput> out = engine.tick(1.009);
    QCOMPARE(int(out.size()), 1);
    QCOMPARE(out[0].bytes, hex("01 03 02 04 D2 3A D9"));
    QVERIFY(out[0].start >= 1.009);

    engine.feed(2.000, hex("01 03 01"));
    out = engine.feed(2.006, hex("00 00 01 85 F6"));  // the first piece ended on its own
    QVERIFY(out.empty());
    QVERIFY(engine.tick(2.02).empty());
    QCOMPARE(engine.stats().requests, 3);
    QCOMPARE(engine.stats().unanswered, 2);

    // A prompt slave answers a complete Modbus request at its last byte; anything else still
    // waits for the gap.
    SimConfig prompt = pinned();
    prompt.modbus_prompt = true;
    SimEngine quick(prompt);
    QVERIFY(quick.feed(3.000, hex("01 03 01")).empty());
    out = quick.feed(3.004, hex("00 00 01 85 F6"));
    QCOMPARE(int(out.size()), 1);
    QCOMPARE(out[0].bytes, hex("01 03 02 04 D2 3A D9"));
    QVERIFY(out[0].start >= 3.004);
    QVERIFY(quick.feed(4.000, hex("01 03 01 00 00 01 85 F7")).empty());  // bad CRC: waits
    QVERIFY(quick.feed(5.000, hex("FF")).empty());                       // a trigger: waits
    QCOMPARE(quick.tick(5.005).size(), std::size_t(1));

    // Slow lines wait for 3.5 characters.
    SimConfig slow = pinned();
    slow.baud = 2400;
    QCOMPARE(SimEngine(slow).frame_gap(), 35.0 / 2400);
}

// Answers leave at the line speed: a 360-byte waveform takes 375 ms at 9600 baud, and an
// answer that falls due while another is still going out follows it.
void TestSimEngine::answers_are_paced_and_queued() {
    SimEngine engine(pinned());
    engine.feed(1.0, frames::append_crc(hex("AD DA 00 11 FF 01 31 01 40 00 96 00 00 00 00")));
    std::vector<SimOutput> out = engine.tick(1.005);
    QCOMPARE(int(out.size()), 1);
    QCOMPARE(out[0].bytes.size(), 360);
    QCOMPARE(out[0].baud, 9600);
    QVERIFY(out[0].start >= 1.005 && out[0].start < 1.01);
    QCOMPARE(SimEngine::line_time(360, 9600), 0.375);
    const double end = out[0].start + 0.375;

    engine.feed(1.1, hex("FF"));
    out = engine.tick(1.105);
    QCOMPARE(int(out.size()), 1);
    QVERIFY(std::abs(out[0].start - end) < 1e-9);
}

// A bootloader request is complete at its last byte (the bootloader reads its length); other
// requests wait for the quiet gap. Paced input hears the bytes at the line speed.
void TestSimEngine::bootloader_request_ends_at_its_length_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<double>("answer_at");  // first byte of the answer, from the feed at 1.0

    const QByteArray query = frames::adda_frame(0xFF, 0x04, QByteArray());
    const QByteArray packet_1 = packet(1, 1, image_of(1024));
    const QByteArray modbus = frames::modbus_read_request(1, 3, 0x0100);
    QTest::newRow("version query, at once") << query << false << 1.001;
    QTest::newRow("version query, paced") << query << true << 1.001 + 9 * 10.0 / 9600;
    QTest::newRow("packet, paced") << packet_1 << true << 1.001 + 1039 * 10.0 / 9600;
    QTest::newRow("Modbus waits for the gap") << modbus << false << 1.006;
    QTest::newRow("Modbus paced, then the gap") << modbus << true << 1.006 + 8 * 10.0 / 9600;
    QTest::newRow("frame with a bad CRC is no request")
        << query.left(8) + hex("00") << false << -1.0;
}

void TestSimEngine::bootloader_request_ends_at_its_length() {
    QFETCH(QByteArray, request);
    QFETCH(bool, paced);
    QFETCH(double, answer_at);

    SimConfig config = pinned();
    config.pace_input = paced;
    SimEngine engine(config);
    if (request.at(6) == 0x02) {  // a packet needs an accepted handshake first
        engine.feed(0.5, handshake("a.bin", 1024, 1, 0));
        engine.tick(0.6);
    }
    std::vector<SimOutput> out = engine.feed(1.0, request);
    for (int i = 0; i < 10 && out.empty() && std::isfinite(engine.next_deadline()); ++i)
        out = engine.tick(engine.next_deadline());
    if (answer_at < 0) {
        QVERIFY(out.empty());
        return;
    }
    QCOMPARE(int(out.size()), 1);
    QVERIFY2(std::abs(out[0].start - answer_at) < 1e-6, qPrintable(QString::number(out[0].start)));
}

void TestSimEngine::auto_transmit_data() {
    QTest::addColumn<int>("mode");  // 0 or 4
    QTest::addColumn<int>("length");
    QTest::newRow("distance frames") << 0 << 4;
    QTest::newRow("four-distance frames") << 4 << 10;
}

void TestSimEngine::auto_transmit() {
    QFETCH(int, mode);
    QFETCH(int, length);
    SimConfig config;
    config.auto_transmit =
        mode == 0 ? sim::AutoTransmit::Distance : sim::AutoTransmit::FourDistance;
    config.auto_period_ms = 100;
    SimEngine engine(config);
    std::vector<double> starts;
    double t = 0.0;
    for (int i = 0; i < 5; ++i) {
        t = engine.next_deadline();
        for (const SimOutput& out : engine.tick(t)) {
            QVERIFY(out.unsolicited);
            QCOMPARE(out.bytes.size(), length);
            QCOMPARE(at(out.bytes, 0), 0xFF);
            QCOMPARE(frames::add8(out.bytes, 0, length - 1),
                     static_cast<std::uint8_t>(out.bytes.at(length - 1)));
            starts.push_back(out.start);
        }
    }
    QCOMPARE(int(starts.size()), 5);
    for (int i = 1; i < 5; ++i) {
        QVERIFY(std::abs(starts[i] - starts[i - 1] - 0.1) < 1e-9);
    }
}

void TestSimEngine::single_wire_echo() {
    SimConfig config = pinned();
    config.single_wire_echo = true;
    Line line(config);
    QCOMPARE(line.ask(hex("FF")), hex("FF 04 D2 D5"));
    QVERIFY(line.outputs.front().echo);
    QCOMPARE(line.outputs.front().bytes, hex("FF"));
    QVERIFY(line.outputs.front().start < line.outputs.back().start);
    // The line echoes even what the sensor cannot understand or will not answer.
    QVERIFY(line.ask(hex("FF"), 19200).isEmpty());
    QCOMPARE(line.outputs.size(), std::size_t(1));
    QVERIFY(line.outputs.front().echo);
    SimFaults silent;
    silent.silent = true;
    line.engine.set_faults(silent);
    QVERIFY(line.ask(hex("FF")).isEmpty());
    QCOMPARE(line.outputs.size(), std::size_t(1));
}

void TestSimEngine::faults_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("expect");  // per request: a answered, l lost, c bad check
    SimFaults lose;
    lose.lose_every = 2;
    SimFaults corrupt;
    corrupt.corrupt_every = 3;
    SimFaults silent;
    silent.silent = true;
    QTest::newRow("every second reply lost") << lose << "alalal";
    QTest::newRow("every third check spoiled") << corrupt << "aacaac";
    QTest::newRow("silent") << silent << "llllll";
}

void TestSimEngine::faults() {
    QFETCH(SimFaults, faults);
    QFETCH(QString, expect);
    Line line;
    line.engine.set_faults(faults);
    QString seen;
    for (int i = 0; i < expect.size(); ++i) {
        // Alternate two kinds of request: the count runs over all replies.
        const bool modbus = i % 2 == 1;
        const QByteArray reply = line.ask(modbus ? hex("01 03 01 00 00 01 85 F6") : hex("FF"));
        if (reply.isEmpty()) {
            seen += 'l';
        } else if (modbus) {
            seen += frames::crc_ok_at_end(reply) ? 'a' : 'c';
        } else {
            seen += frames::add8(reply, 0, 3) == at(reply, 3) ? 'a' : 'c';
        }
    }
    QCOMPARE(seen, expect);
}

// A split answer arrives in two pieces with the pause between them; noise goes in front of
// the frame, where the AD DA locator still finds it.
void TestSimEngine::split_and_noise() {
    SimEngine engine(pinned());
    SimFaults faults;
    faults.split_pause_ms = 20;
    engine.set_faults(faults);
    const QByteArray info = hex("AD DA 00 09 FF 01 30 46 D8");
    engine.feed(1.0, info);
    std::vector<SimOutput> out = engine.tick(1.005);
    QCOMPARE(int(out.size()), 2);
    QCOMPARE(out[0].bytes.size(), 42);
    QCOMPARE(out[1].bytes.size(), 43);
    QVERIFY(std::abs(out[1].start - (out[0].start + SimEngine::line_time(42, 9600) + 0.020)) <
            1e-9);
    QCOMPARE(frames::adda_locate(out[0].bytes + out[1].bytes).size(), 85);

    faults = SimFaults();
    faults.noise_bytes = 3;
    engine.set_faults(faults);
    engine.feed(2.0, info);
    out = engine.tick(2.005);
    QCOMPARE(int(out.size()), 1);
    QCOMPARE(out[0].bytes.size(), 88);
    QCOMPARE(frames::adda_locate(out[0].bytes), out[0].bytes.mid(3));
}

void TestSimEngine::drop_line_after_packet() {
    Line line;
    SimFaults faults;
    faults.drop_after_packet = 1;
    line.engine.set_faults(faults);
    QCOMPARE(boot_reply(line.ask(handshake("a.bin", 128, 2, 0))).status, 0);
    QCOMPARE(boot_reply(line.ask(packet(1, 2, image_of(128)))).status, 0);  // still answered
    QVERIFY(line.ask(packet(2, 2, image_of(5))).isEmpty());
    QVERIFY(line.ask(hex("FF")).isEmpty());
    QVERIFY(line.engine.stats().line_dropped);
    line.engine.set_faults(SimFaults());  // the line comes back
    QCOMPARE(line.ask(hex("FF")), hex("FF 04 D2 D5"));
}

void TestSimEngine::merged_requests_are_replies_of_their_own_data() {
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QByteArray>("frame");  // the good answer to one request
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<QString>("expect");  // per request: a answered, l lost, c bad check
    SimFaults corrupt;
    corrupt.corrupt_every = 1;
    SimFaults lose;
    lose.lose_every = 2;
    const QByteArray modbus = hex("01 03 01 00 00 01 85 F6");
    const QByteArray modbus_answer = frames::append_crc(hex("01 03 02 04 D2"));
    QTest::newRow("two triggers, every check spoiled")
        << hex("FF FF") << hex("FF 04 D2 D5") << corrupt << "cc";
    QTest::newRow("two Modbus reads, every check spoiled")
        << modbus + modbus << modbus_answer << corrupt << "cc";
    QTest::newRow("three triggers, every second lost")
        << hex("FF FF FF") << hex("FF 04 D2 D5") << lose << "ala";
}

// Requests that reach the sensor as one burst (the program sent them in quick succession)
// are answered frame by frame, and a fault acts on each frame: a spoiled check never hides
// behind a good frame in front of it.
void TestSimEngine::merged_requests_are_replies_of_their_own() {
    QFETCH(QByteArray, burst);
    QFETCH(QByteArray, frame);
    QFETCH(SimFaults, faults);
    QFETCH(QString, expect);
    Line line;
    line.engine.set_faults(faults);
    line.ask(burst);
    QString seen;
    for (const SimOutput& out : line.outputs) {
        QCOMPARE(out.bytes.size(), frame.size());
        seen += out.bytes == frame ? 'a' : 'c';
    }
    if (expect.contains('l')) {
        // The lost frames are missing from the line; the others are whole.
        QCOMPARE(int(line.outputs.size()), int(expect.count('a')));
        QVERIFY(!seen.contains('c'));
    } else {
        QCOMPARE(seen, expect);
    }
    QCOMPARE(line.engine.stats().lost_replies, int(expect.count('l')));
}

void TestSimEngine::random_byte_stream_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("per_second");  // bytes the stream carries in one second
    QTest::newRow("a third of the line") << 300 << 300;
    QTest::newRow("more than the line carries") << 5000 << 19 * 50;
}

// The stream shares the line with the answers: its bursts and an answer never overlap, and
// the answer keeps its bytes whole.
void TestSimEngine::random_byte_stream() {
    QFETCH(int, rate);
    QFETCH(int, per_second);
    SimEngine engine(pinned());
    SimFaults faults;
    faults.random_bytes_per_second = rate;
    engine.set_faults(faults);
    std::vector<SimOutput> outputs;
    auto keep = [&](const std::vector<SimOutput>& more) {
        outputs.insert(outputs.end(), more.begin(), more.end());
    };
    keep(engine.tick(1.0));
    bool asked = false;
    while (engine.next_deadline() < 2.0) {
        const double t = engine.next_deadline();
        if (!asked && t >= 1.5) {
            keep(engine.feed(t, hex("FF")));
            asked = true;
        }
        keep(engine.tick(std::max(t, engine.next_deadline())));
    }
    int random = 0;
    int answers = 0;
    double line_free = 0.0;
    for (const SimOutput& out : outputs) {
        QVERIFY(out.start >= line_free - 1e-9);
        line_free = out.start + SimEngine::line_time(out.bytes.size(), out.baud);
        if (out.bytes == hex("FF 04 D2 D5")) {
            ++answers;
        } else {
            QVERIFY(out.unsolicited);
            random += out.bytes.size();
        }
    }
    QCOMPARE(answers, 1);
    QVERIFY2(std::abs(random - per_second) <= per_second / 20 + 20,
             qPrintable(QString::number(random)));
    engine.set_faults(SimFaults());
    QVERIFY(engine.tick(3.0).empty());
    QVERIFY(std::isinf(engine.next_deadline()));
}

QTEST_APPLESS_MAIN(TestSimEngine)
#include "tst_pure_sim_engine.moc"
