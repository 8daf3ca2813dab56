// The upgrade's state machine under virtual time: the link engine's rules drive it as the link
// thread does, and the far end is the simulated sensor's bootloader or a scripted one.
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/upgrade_frames.h"
#include "link/engine_core.h"
#include "pages/texts.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_process.h"
#include "pages/upgrade/upgrade_record.h"
#include "sim/sim_engine.h"
#include "support/pure/bytes.h"
#include "support/pure/test_image.h"
#include "support/pure/virtual_line.h"

namespace uf = upgrade_frames;

namespace {

// Runs the upgrade's state machine through whole upgrades and version queries in virtual time. The
// engine's rules call UpgradeLine when a cycle is due or a reply is framed; it asks UpgradeProcess
// what to do and carries out the returned actions in order. A sent frame is recorded and goes to
// the simulated sensor or a script, whose answer comes back over the wire at the time its bytes
// would need, ten bit times each. The machine's state is in `up`, which the tests read and
// sometimes set. Actions that are not applied are lost.
double line_time(int bytes, int baud) {
    return bytes * 10.0 / baud;
}

// One frame as it left the program, with the moment of sending and the port speed at that moment,
// so that tests can check both order and speed.
struct Sent {
    double t;
    QByteArray frame;
    int baud;
    // Byte 6 follows AD DA, the two length bytes, the address and the 01.
    int command() const { return frames::at(frame, 6); }
};

// A 0x82 or 0x81 answer as the bootloader builds it.
QByteArray packet_answer(int number, int count, int status) {
    // The payload is 00 01, packet number, packet count and status, which makes a frame of 16
    // bytes.
    QByteArray payload = hex("0001");
    frames::put_be16(payload, number);
    frames::put_be16(payload, count);
    payload.append(static_cast<char>(status));
    return frames::adda_frame(0xFF, 0x82, payload);
}
// The two bytes before the status stay zero whatever the image; the runs here accept that for
// images of several packets too. The frame has 14 bytes, above the 12 that the reply reader needs.
QByteArray handshake_answer(int status) {
    return frames::adda_frame(0xFF, 0x81, hex("0001 0000") + QByteArray(1, char(status)));
}

// The link engine with page 4 current, the machine behind it, and a far end on a line with a
// speed. The clock jumps from event to event; the engine's timer works in whole milliseconds.
class UpgradeLine : public EngineHost, public LinkClient {
  public:
    // The callback captures this, so an UpgradeLine must stay where it was built; the tests make
    // it as a local variable.
    UpgradeLine() : wire(*this) {
        wire.hear = [this](const std::vector<sim::SimOutput>& outputs) { hear(outputs); };
    }

    // Declared before `now` and `sensor`, because those are references to its members and are
    // bound in the order of declaration.
    VirtualLine wire;
    // The wire's own clock, not a copy: adding to it moves the wire's time as well.
    double& now = wire.now;

    // ---- the far end: the simulated sensor or a script (frame in, answer out) ----
    std::unique_ptr<sim::SimEngine>& sensor = wire.sensor;
    // Asked only while no sensor is set. An empty answer means silence.
    std::function<QByteArray(const QByteArray&)> script;

    // ---- what the page would have done ----
    std::vector<Sent> sent;
    // The whole history is kept because states such as SpeedChanged pass between two looks at the
    // record.
    std::vector<std::pair<DownloadStatus, QueryStatus>> statuses;  // statusChanged
    std::vector<int> reopened;                                     // port speeds after each reopen
    // Also receives the speeds of reopens, since apply() shows each of them too.
    std::vector<int> shown_speeds;                                 // speedChanged
    std::vector<int> progress;
    int elapsed = 0;
    // Read by the engine through send_enabled(), and switched by the machine's SendingOn and
    // SendingOff actions.
    bool sending = false;
    // The speed given to frames on their way out and required of the sensor's answers. Reopen and
    // Return change it; ShowSpeed does not.
    int port_baud = 9600;

    UpgradeRecord up;
    FirmwareImage files;
    // Built on the record and the image store above it, so it has to stay declared after them.
    UpgradeProcess proc{up, files};

    // Takes over from any script, because transmit() looks at the sensor first.
    void use_sensor(const sim::SimConfig& config = sim::SimConfig()) {
        sensor = std::make_unique<sim::SimEngine>(config);
    }

    // The engine's host, with page 4 as its client.
    LinkClient* client() const override { return const_cast<UpgradeLine*>(this); }
    bool send_enabled() const override { return sending; }
    void send(const QByteArray& bytes) override { transmit(bytes); }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString&) override {}

    // The client, as the upgrade page executes the machine.
    double cycle_seconds(double previous) const override { return up.engine_cycle(previous); }
    double gap_seconds() const override { return up.reply_gap(); }
    // The actions have been carried out by the time this returns, so no effects are left for the
    // engine.
    LinkEffects cycle_due() override {
        apply(proc.cycle());
        return {};
    }
    LinkEffects reply_framed(const QByteArray& reply) override {
        apply(proc.reply(reply));
        return {};
    }

    // Plays the executor's part. The order of the list matters: a frame sent after a Reopen must
    // go out at the new speed, one sent before it at the old speed.
    void apply(const UpgradeActions& actions) {
        for (const UpgradeAction& a : actions) {
            switch (a.kind) {
                case UpgradeAction::Send:
                    transmit(a.bytes);
                    break;
                case UpgradeAction::SendNow:
                    // A last write at time zero lies so far back that the next cycle is due at
                    // once. This is how a reply brings on the next frame without waiting for the
                    // rest of the cycle.
                    wire.times.last_write = 0.0;
                    break;
                case UpgradeAction::Reopen:
                // Going to a new speed and coming back are the same for the port. The far end is
                // not told here: the simulated sensor changes its speed by itself when it takes a
                // speed request.
                case UpgradeAction::Return:
                    port_baud = a.value;
                    reopened.push_back(a.value);
                    shown_speeds.push_back(a.value);
                    wire.to_program.clear();  // what was on its way is lost in the reopen
                    break;
                case UpgradeAction::ShowSpeed:
                    // Changes what the speed box shows and leaves the port alone.
                    shown_speeds.push_back(a.value);
                    break;
                case UpgradeAction::ShowStatus:
                    statuses.emplace_back(a.download, a.query);
                    break;
                case UpgradeAction::Progress:
                    progress.push_back(a.value);
                    break;
                case UpgradeAction::Elapsed:
                    ++elapsed;
                    break;
                case UpgradeAction::SendingOn:
                    sending = true;
                    break;
                case UpgradeAction::SendingOff:
                    sending = false;
                    break;
                case UpgradeAction::Console:
                case UpgradeAction::Remember:
                // Remember and Forget concern the front end's copy of the record of sent images;
                // the machine's own is in `up`, which is what these tests look at.
                case UpgradeAction::Forget:
                    break;
            }
        }
    }

    void run_until(double end) { wire.run_until(end); }

    // Runs until sending is off and the line is quiet, at most `limit` seconds.
    void run_to_end(double limit = 600.0) {
        // Reaching the limit is not reported here, so callers check the status or `sending`
        // afterwards.
        const double end = now + limit;
        while (now < end) {
            // Steps of half a second: the clock can stand up to that much past the real end of the
            // run.
            run_until(now + 0.5);
            // Sending off is not enough. An answer still on the wire, or bytes not yet framed,
            // could reach the machine later, so the line has to be empty too.
            if (!sending && wire.to_program.empty() && wire.buffers.rx_buffered == 0)
                break;
        }
    }

    // Returns copies in the order of sending, so the result stays valid while the run goes on.
    // front() and back() on it need at least one such frame.
    std::vector<Sent> frames_of(int command) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.command() == command)
                out.push_back(s);
        return out;
    }

  private:
    void transmit(const QByteArray& frame) {
        // Recorded before it is known whether anyone hears it; with neither sensor nor script the
        // frame simply stays unanswered.
        sent.push_back({now, frame, port_baud});
        // The far end has the frame when its last byte is in: a full packet of 1039 bytes needs
        // 1039 * 10 / 9600 = 1.08 s at 9600 baud.
        const double arrival = now + line_time(frame.size(), port_baud);
        if (sensor) {
            // The speed goes along so that the sensor can tell whether the frame came at the speed
            // it listens at.
            wire.reach_far_end(arrival, frame, port_baud);
        } else if (script) {
            // The script is asked at the moment of sending; only its answer is delayed, by the
            // frame's line time, 1 ms and its own line time. A 16-byte packet answer at 9600 baud
            // adds about 17 ms.
            const QByteArray answer = script(frame);
            if (!answer.isEmpty())
                wire.arrive(arrival + 0.001 + line_time(answer.size(), port_baud), answer);
        }
    }

    void hear(const std::vector<sim::SimOutput>& outputs) {
        for (const sim::SimOutput& out : outputs) {
            if (out.echo || out.baud != port_baud)
                continue;  // at another speed the port hears no frame
            // The answer is handed over whole, at the time its last byte would be in.
            wire.arrive(out.start + line_time(out.bytes.size(), out.baud), out.bytes);
        }
    }
};

// Keeps the image files in a temporary directory that is deleted together with the object, so
// paths are good only as long as it lives.
class ImageFiles {
  public:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // An empty path comes back on failure, and a run started with it ends as NoImageChosen.
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The file is closed when f goes out of scope, so its bytes are written out before a
        // caller can start an upgrade with the path.
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

// The request of an ordinary start: 9600 baud, port open, address 255 as in the answers built
// above. Speed change, resume and port name keep their defaults, and a test that needs them sets
// them.
UpgradeRequest page_values(const QString& path, int packet_size = 1024, int baud = 9600) {
    UpgradeRequest v;
    v.image = path;
    v.packet_size = packet_size;
    v.connection_baud = baud;
    v.address = 255;
    v.port_open = true;
    return v;
}

}  // namespace

// Qt Test runs the slots on one object, so the image directory is shared by all of them and a file
// name used again is overwritten. The line, the record and the machine are built anew in each slot
// and for each data row.
class TestUpgradeProcess : public QObject {
    Q_OBJECT

  private slots:
    void full_upgrade_against_the_bootloader();
    void speed_change_there_and_back();
    void speed_change_unanswered_goes_on_at_the_old_speed();
    void one_packet_image_speed_step_data();
    void one_packet_image_speed_step();
    void handshake_refused_until_the_limit();
    void packet_replies_data();
    void packet_replies();
    void last_packet_number_compared_whole();
    void interrupted_transfer_resumes();
    void resume_flag_data();
    void resume_flag();
    void resume_goes_on_only_with_the_same_image_data();
    void resume_goes_on_only_with_the_same_image();
    void an_unanswered_handshake_ends_the_record();
    void lost_speed_answer_goes_on_at_the_new_speed();
    void lost_last_answer_data();
    void lost_last_answer();
    void sensor_left_at_another_speed_is_found_data();
    void sensor_left_at_another_speed_is_found();
    void refused_starts_data();
    void refused_starts();
    void cycles_by_speed_data();
    void cycles_by_speed();
    void version_query();
    void version_query_without_answer();
    void link_lost_ends_the_run();
    void a_speed_the_line_cannot_take_is_never_asked_data();
    void a_speed_the_line_cannot_take_is_never_asked();
    void link_lost_names_the_speed_the_sensor_may_be_at_data();
    void link_lost_names_the_speed_the_sensor_may_be_at();
    void the_next_run_starts_where_the_last_left_the_sensor();
    void ending_after_speed_change_data();
    void ending_after_speed_change();
    void no_packets_no_success();
    void query_and_upgrade_keep_apart_data();
    void query_and_upgrade_keep_apart();
    void late_reply_takes_no_step_over_data();
    void late_reply_takes_no_step_over();
    void status_lines_data();
    void status_lines();

  private:
    ImageFiles files_;
};

void TestUpgradeProcess::full_upgrade_against_the_bootloader() {
    UpgradeLine line;
    line.use_sensor();
    // 2500 bytes at 1024 a packet make three packets, the last of 452 bytes.
    const QByteArray image = image_of(2500);
    line.apply(line.proc.start_upgrade(page_values(files_.write(QStringLiteral("fw.bin"), image))));
    QVERIFY(line.sending);
    QCOMPARE(line.up.download_status, DownloadStatus::Handshaking);
    line.run_to_end();

    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    QVERIFY(!line.sending);
    QCOMPARE(line.frames_of(0x01).size(), std::size_t(1));
    QCOMPARE(line.frames_of(0x02).size(), std::size_t(3));
    // Two zeros come before the first acknowledgement; then 1 of 3 and 2 of 3 are cut to 33 and
    // 66.
    QCOMPARE(line.progress, (std::vector<int>{0, 0, 33, 66, 100}));
    QCOMPARE(line.elapsed, 1);
    const sim::SimStats stats = line.sensor->stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_name, QStringLiteral("fw.bin"));
    QCOMPARE(stats.image_sha256, sha(image));
    // Each packet follows its acknowledgement at once, not a cycle later.
    const auto packets = line.frames_of(0x02);
    // The packet and its answer need about 1.1 s on the line, while the cycle for this packet size
    // is 2.165 s. A gap below 2.0 s shows that the answer, not the timer, brought the next packet.
    QVERIFY(packets[2].t - packets[1].t < 2.0);
    QVERIFY(line.reopened.empty());
}

void TestUpgradeProcess::speed_change_there_and_back() {
    UpgradeLine line;
    line.use_sensor();
    const QByteArray image = image_of(3000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("speed.bin"), image));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    line.run_to_end();

    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // The speed frame goes out right after the accepted handshake, by code 8.
    const auto speed = line.frames_of(0x05);
    QCOMPARE(speed.size(), std::size_t(1));
    QCOMPARE(speed[0].frame, uf::speed_by_code_frame(8, 255));
    // The handshake cycle is 0.2 s, so less than 0.1 s means that the accepted handshake itself
    // set off the speed request.
    QVERIFY(speed[0].t - line.frames_of(0x01).back().t < 0.1);
    // Port reopened at 115200, and back at 9600 after success.
    QCOMPARE(line.reopened, (std::vector<int>{115200, 9600}));
    for (const Sent& p : line.frames_of(0x02))
        QCOMPARE(p.baud, 115200);
    // The state is soon replaced by later ones, so it is looked for in the history and not in the
    // record.
    QVERIFY(std::find(line.statuses.begin(), line.statuses.end(),
                      std::make_pair(DownloadStatus::SpeedChanged, QueryStatus::None)) !=
            line.statuses.end());
    // Both flags have to be down at the end, or the next run would inherit a speed change it did
    // not make.
    QVERIFY(!line.up.speed_changed);
    QVERIFY(!line.up.speed_change_pending);
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
}

void TestUpgradeProcess::speed_change_unanswered_goes_on_at_the_old_speed() {
    UpgradeLine line;
    const int count = 3;
    // Takes the handshake and acknowledges each packet by the number in its bytes 9 and 10, but
    // leaves speed requests and version queries unanswered.
    line.script = [&](const QByteArray& f) -> QByteArray {
        switch (frames::at(f, 6)) {
            case 0x01:
                return handshake_answer(0);
            case 0x02:
                return packet_answer(frames::be16(f, 9), count, 0);
            default:
                return {};  // no speed reply
        }
    };
    UpgradeRequest v = page_values(files_.write(QStringLiteral("s.bin"), image_of(2100)));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    // Ten speed requests span 0.2 + 8 * 0.4 = 3.4 s after the handshake, so 4 s is enough to see
    // them all.
    line.run_until(line.now + 4.0);

    // 0x05 and 0x06 in turn, first 0x05; 0.2 s after the first, then 0.4 s apart.
    std::vector<Sent> speed;
    for (const Sent& s : line.sent)
        if (s.command() == 0x05 || s.command() == 0x06)
            speed.push_back(s);
    QCOMPARE(speed.size(), std::size_t(10));
    for (std::size_t i = 0; i < speed.size(); ++i) {
        // The two request forms take turns: even positions name the speed by its code, odd ones by
        // its value, 1152 for 115200.
        QCOMPARE(speed[i].command(), i % 2 == 0 ? 0x05 : 0x06);
        if (i % 2 == 1)
            QCOMPARE(speed[i].frame, uf::speed_by_value_frame(1152, 255));
    }
    // The engine's timer counts whole milliseconds, hence the tolerance of 1.5 ms.
    QVERIFY(std::abs(speed[1].t - speed[0].t - 0.2) < 0.0015);
    for (std::size_t i = 2; i < speed.size(); ++i)
        QVERIFY2(std::abs(speed[i].t - speed[i - 1].t - 0.4) < 0.0015,
                 qPrintable(QString::number(speed[i].t - speed[i - 1].t)));
    line.run_to_end();
    // After the tenth the sensor is looked for at 115200 (it answers no version query there),
    // then status 14 and the run goes on: the transfer at 9600.
    QVERIFY(std::find(line.statuses.begin(), line.statuses.end(),
                      std::make_pair(DownloadStatus::SpeedChangeFailed, QueryStatus::None)) !=
            line.statuses.end());
    QVERIFY(UpgradeProcess::running_status(DownloadStatus::SpeedChangeFailed));
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // Once to 115200 for the search and once back to 9600, as nobody answered there.
    QCOMPARE(line.reopened, (std::vector<int>{115200, 9600}));
    QCOMPARE(line.frames_of(0x04).size(), std::size_t(UpgradeProcess::kProbeAttempts));
    for (const Sent& p : line.frames_of(0x04))
        QCOMPARE(p.baud, 115200);
    for (const Sent& p : line.frames_of(0x02))
        QCOMPARE(p.baud, 9600);
}

void TestUpgradeProcess::one_packet_image_speed_step_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered: status 13") << true;
    QTest::newRow("unanswered: status 15, the run ends") << false;
}

// An image that fits in one packet gains nothing from a higher speed. The step asks for the
// connection speed instead of the requested 57600, and without an answer the run ends before its
// packet, unlike a run with more packets.
void TestUpgradeProcess::one_packet_image_speed_step() {
    QFETCH(bool, answered);
    UpgradeLine line;
    line.script = [&](const QByteArray& f) -> QByteArray {
        switch (frames::at(f, 6)) {
            case 0x01:
                return handshake_answer(0);
            case 0x02:
                return packet_answer(1, 1, 0);
            case 0x05:
                // The reply names code 0, which the baud table reads as 9600.
                return answered ? frames::adda_frame(0xFF, 0x85, hex("00 00 00")) : QByteArray();
            default:
                return {};
        }
    };
    UpgradeRequest v = page_values(files_.write(QStringLiteral("one.bin"), image_of(100)));
    v.speed = 57600;
    line.apply(line.proc.start_upgrade(v));
    line.run_to_end();

    // The speed step of a one-packet image asks for the connection speed: code 0, 96.
    QCOMPARE(line.frames_of(0x05).front().frame, uf::speed_by_code_frame(0, 255));
    if (answered) {
        QVERIFY(std::find(line.statuses.begin(), line.statuses.end(),
                          std::make_pair(DownloadStatus::SpeedReturned, QueryStatus::None)) !=
                line.statuses.end());
        QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
        // The port is reopened although it already runs at 9600: the machine follows the speed in
        // the reply without comparing.
        QCOMPARE(line.reopened, (std::vector<int>{9600}));  // the speed the reply named
    } else {
        QCOMPARE(line.frames_of(0x06).front().frame, uf::speed_by_value_frame(96, 255));
        QCOMPARE(line.up.download_status, DownloadStatus::SpeedReturnFailed);
        QVERIFY(!line.sending);
        QVERIFY(line.frames_of(0x02).empty());
    }
}

// A refused handshake counts as an attempt, so a bootloader that keeps refusing cannot hold the
// run for ever.
void TestUpgradeProcess::handshake_refused_until_the_limit() {
    UpgradeLine line;
    line.script = [](const QByteArray& f) {
        return frames::at(f, 6) == 0x01 ? handshake_answer(0x11) : QByteArray();
    };
    line.apply(line.proc.start_upgrade(
        page_values(files_.write(QStringLiteral("h.bin"), image_of(2000)))));
    const double start = line.now;
    line.run_to_end();
    // Each refusal is answered with the handshake at once; 100 frames in all.
    QCOMPARE(line.frames_of(0x01).size(), std::size_t(100));
    // One handshake and its refusal take about 37 ms on the line, so 100 rounds stay well below
    // the 20 s that 100 cycles of 0.2 s would need.
    QVERIFY(line.now - start < 10.0);  // 100 cycles would take 20 s
    QCOMPARE(line.up.download_status, DownloadStatus::HandshakeFailed);
    // The bootloader's last status is kept, for the status line to show the reason.
    QCOMPARE(line.up.error_status, 0x11);
    QVERIFY(!line.sending);
}

void TestUpgradeProcess::packet_replies_data() {
    QTest::addColumn<QByteArray>("answer");  // to packet 1 of 32
    QTest::addColumn<int>("next_index");
    QTest::addColumn<int>("progress");  // -1: none shown
    QTest::addColumn<int>("attempts");

    // Progress is the next index over the count, cut to whole percent: 1 * 100 / 32 = 3.
    QTest::newRow("taken") << packet_answer(1, 32, 0) << 1 << 3 << 0;
    // Status 5 names the packet that the bootloader wants next. Packet 16 is index 15, and 15 *
    // 100 / 32 = 46.
    QTest::newRow("status 5 names packet 16") << packet_answer(16, 32, 5) << 15 << 46 << 0;
    QTest::newRow("status 5 names packet 0: unusable") << packet_answer(0, 32, 5) << 0 << 0 << 1;
    // Usable numbers run from 1 to the count of 32. With 0 or 33 the index stays where it is and
    // the answer counts as a failed attempt.
    QTest::newRow("status 5 names packet 33: unusable") << packet_answer(33, 32, 5) << 0 << 0 << 1;
    QTest::newRow("refused 0x09: repeated") << packet_answer(1, 32, 9) << 0 << 0 << 1;
}

// Calls the machine directly, without letting the clock run, so each step can be checked by
// itself. No sensor or script is set, and the frames it sends get no answer but the row's own.
void TestUpgradeProcess::packet_replies() {
    QFETCH(QByteArray, answer);
    QFETCH(int, next_index);
    QFETCH(int, progress);
    QFETCH(int, attempts);

    UpgradeLine line;
    line.apply(line.proc.start_upgrade(
        page_values(files_.write(QStringLiteral("p.bin"), image_of(128 * 32)), 128)));
    line.apply(line.proc.reply(handshake_answer(0)));
    QCOMPARE(line.up.stage, UpgradeStage::Transfer);
    line.apply(line.proc.cycle());  // packet 1
    line.apply(line.proc.reply(answer));
    QCOMPARE(line.up.packet_index, next_index);
    QCOMPARE(line.progress.back(), progress);
    QCOMPARE(line.up.attempts, attempts);
    QCOMPARE(line.wire.times.last_write.load(), 0.0);  // the next frame goes out at once
    line.apply(line.proc.cycle());
    // The frame carries the number from 1, the record the index from 0.
    QCOMPARE(frames::be16(line.sent.back().frame, 9), next_index + 1);
}

void TestUpgradeProcess::last_packet_number_compared_whole() {
    UpgradeLine line;
    line.apply(line.proc.start_upgrade(
        page_values(files_.write(QStringLiteral("l.bin"), image_of(128 * 300)), 128)));
    line.apply(line.proc.reply(handshake_answer(0)));
    // Jumps to the last packet instead of acknowledging 299 packets first.
    line.up.packet_index = 299;
    // Only the second byte matches (00 2C against 01 2C): no success.
    line.apply(line.proc.reply(packet_answer(0x002C, 300, 0)));
    QVERIFY(!line.up.upgrade_done);
    QVERIFY(line.sending);
    line.apply(line.proc.reply(packet_answer(300, 300, 0)));
    QVERIFY(line.up.upgrade_done);
    // With the full number 300 = 0x012C the same kind of reply ends the run.
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    QCOMPARE(line.progress.back(), 100);
    QVERIFY(!line.sending);
}

void TestUpgradeProcess::interrupted_transfer_resumes() {
    UpgradeLine line;
    line.use_sensor();
    // Ten packets of 256 bytes, enough to stop in the middle.
    const QByteArray image = image_of(10 * 256);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("r.bin"), image), 256);
    v.resume = true;
    line.apply(line.proc.start_upgrade(v));
    // Stop once the sixth packet has gone out.
    while (line.frames_of(0x02).size() < 6)
        line.run_until(line.now + 0.01);
    line.apply(line.proc.stop_upgrade());
    // The sixth packet may still be on its way at the stop; the line is run until it is quiet, so
    // that the sensor's count no longer changes.
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Stopped);
    const int held = line.sensor->stats().packets_received;
    QVERIFY(held >= 5 && held < 10);

    // Marks where the second run begins: sent[before] is its handshake.
    const std::size_t before = line.sent.size();
    line.apply(line.proc.start_upgrade(v));
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // The handshake says "resume"; the bootloader names where to go on, so the packets it
    // holds are not sent again.
    QCOMPARE(frames::at(line.sent[before].frame, line.sent[before].frame.size() - 3), 1);
    std::vector<int> numbers;
    for (std::size_t i = before; i < line.sent.size(); ++i)
        if (line.sent[i].command() == 0x02)
            numbers.push_back(frames::be16(line.sent[i].frame, 9));
    // A resumed run still opens with packet 1. The answer to it names the first packet the
    // bootloader lacks, and the second frame sent is that one.
    QCOMPARE(numbers.front(), 1);
    QCOMPARE(numbers.at(1), held + 1);
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
}

void TestUpgradeProcess::resume_flag_data() {
    QTest::addColumn<int>("second_packet_size");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("flag");
    QTest::newRow("same image, ticked") << 1024 << true << true;
    QTest::newRow("same image, unticked") << 1024 << false << false;
    // With another size the numbers stand for other bytes: packet 2 starts at byte 1024 in the
    // first run and at byte 512 in the second. Going on by number would mix up the image.
    QTest::newRow("other packet size") << 512 << true << false;
}

void TestUpgradeProcess::resume_flag() {
    QFETCH(int, second_packet_size);
    QFETCH(bool, ticked);
    QFETCH(bool, flag);
    UpgradeLine line;
    // Answers handshakes only, so the first run stays at its first packet until it is stopped.
    line.script = [](const QByteArray& f) -> QByteArray {
        return frames::at(f, 6) == 0x01 ? handshake_answer(0) : QByteArray();
    };
    const QString path = files_.write(QStringLiteral("flag.bin"), image_of(3000));
    UpgradeRequest v = page_values(path);
    v.resume = true;
    line.apply(line.proc.start_upgrade(v));
    QVERIFY(!line.up.resume_flag);   // the first start of a run never resumes
    line.run_until(line.now + 0.5);  // the bootloader takes the handshake
    QCOMPARE(line.up.stage, UpgradeStage::Transfer);
    line.apply(line.proc.stop_upgrade());
    v.packet_size = second_packet_size;
    v.resume = ticked;
    line.apply(line.proc.start_upgrade(v));
    QCOMPARE(line.up.resume_flag, flag);
}

void TestUpgradeProcess::resume_goes_on_only_with_the_same_image_data() {
    QTest::addColumn<bool>("same");
    QTest::newRow("the same image goes on") << true;
    QTest::newRow("another image of the same name and size starts afresh") << false;
}

// Name, size and packet size agree in both rows; only the bytes differ. The decision therefore has
// to rest on the content of the image, or the sensor would end up with the start of one file and
// the end of another.
void TestUpgradeProcess::resume_goes_on_only_with_the_same_image() {
    QFETCH(bool, same);
    UpgradeLine line;
    line.use_sensor();
    // Two directories, because the files must have the same name.
    QTemporaryDir v1_dir;
    QTemporaryDir v2_dir;
    const QByteArray first = image_of(10 * 256);
    QByteArray second = first;
    for (int i = 0; i < second.size(); i += 7)
        second[i] = static_cast<char>(second.at(i) ^ 0x5A);
    auto write = [](const QTemporaryDir& dir, const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    };
    UpgradeRequest v = page_values(write(v1_dir, first), 256);
    // Sent images are remembered by port name, so both runs have to name the same port.
    v.port = QStringLiteral("/dev/ttyUSB0");
    v.resume = true;
    line.apply(line.proc.start_upgrade(v));
    while (line.frames_of(0x02).size() < 5)
        line.run_until(line.now + 0.01);
    line.apply(line.proc.stop_upgrade());
    line.run_to_end();
    QVERIFY(line.sensor->stats().packets_received >= 3);

    const QByteArray expected = same ? first : second;
    v.image = same ? v.image : write(v2_dir, second);
    const std::size_t before = line.sent.size();
    line.apply(line.proc.start_upgrade(v));
    QCOMPARE(line.up.resume_flag, same);
    QVERIFY(line.up.resume_check == (same ? ResumeCheck::Same : ResumeCheck::Differs));
    if (!same)
        QVERIFY(upgrade_status_line(line.up.status(DownloadStatus::Handshaking, QueryStatus::None),
                                    QString(), 1)
                    .contains("starting from the first"));
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // The last byte before the two CRC bytes is the resume flag.
    QCOMPARE(frames::at(line.sent[before].frame, line.sent[before].frame.size() - 3), same ? 1 : 0);
    // The checksum is taken over what the sensor holds, so it would show a mixture of both images.
    QCOMPARE(line.sensor->stats().image_sha256, sha(expected));
}

// Image A stopped part way; image B's handshake reaches the bootloader but its answers are
// lost. The bootloader now holds B's handshake: a resume of A must not trust A's record.
void TestUpgradeProcess::an_unanswered_handshake_ends_the_record() {
    UpgradeLine line;
    line.use_sensor();
    const QByteArray a = image_of(10 * 256);
    QByteArray b = a;
    for (int i = 0; i < b.size(); i += 5)
        b[i] = static_cast<char>(b.at(i) ^ 0x33);
    QTemporaryDir a_dir;
    QTemporaryDir b_dir;
    const auto write = [](const QTemporaryDir& dir, const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    };
    UpgradeRequest v = page_values(write(a_dir, a), 256);
    v.port = QStringLiteral("net://localhost:4002");
    line.apply(line.proc.start_upgrade(v));
    while (line.frames_of(0x02).size() < 4)
        line.run_until(line.now + 0.01);
    line.apply(line.proc.stop_upgrade());
    line.run_to_end();
    // The stopped run left its entry, which is what a resume would rely on.
    QCOMPARE(line.up.sent_images.count(v.port), std::size_t(1));

    sim::SimFaults deaf;
    deaf.lose_every = 1;  // every request is taken, every answer lost
    line.sensor->set_faults(deaf);
    UpgradeRequest other = v;
    other.image = write(b_dir, b);
    // The actions are kept in a variable first, so that the record and the list can be checked
    // before anything is sent.
    const UpgradeActions started = line.proc.start_upgrade(other);
    // The record goes before the first handshake, and the front end is told to drop its copy.
    QCOMPARE(line.up.sent_images.count(v.port), std::size_t(0));
    QVERIFY(std::any_of(started.begin(), started.end(),
                        [](const UpgradeAction& x) { return x.kind == UpgradeAction::Forget; }));
    line.apply(started);
    const int handshakes = line.sensor->stats().handshakes;
    // Waits for the sensor's own count: the point is that image B's handshake was really taken,
    // although the program cannot know it.
    while (line.sensor->stats().handshakes == handshakes)
        line.run_until(line.now + 0.01);
    line.apply(line.proc.stop_upgrade());
    line.run_to_end();
    line.sensor->set_faults(sim::SimFaults());

    v.resume = true;
    line.apply(line.proc.start_upgrade(v));
    // Unknown, not Differs: the entry is gone, so there is nothing to compare image A with, and
    // the run starts from its first packet.
    QVERIFY(line.up.resume_check == ResumeCheck::Unknown);
    QVERIFY(!line.up.resume_flag);
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // Image A arrives whole, although the bootloader last heard a handshake for image B.
    QCOMPARE(line.sensor->stats().image_sha256, sha(a));
}

// The sensor moves on the first request, and the later ones, still sent at 9600, no longer reach
// it. Giving up and going on at 9600 would lose the sensor, so the machine has to look for it at
// the requested speed first.
void TestUpgradeProcess::lost_speed_answer_goes_on_at_the_new_speed() {
    UpgradeLine line;
    line.use_sensor();
    sim::SimFaults faults;
    faults.lose_speed_answers = true;
    line.sensor->set_faults(faults);
    const QByteArray image = image_of(3000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("lost.bin"), image));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    line.run_to_end();
    // The first speed request moved the sensor; the program finds it there by a version query.
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    QVERIFY(!line.frames_of(0x04).empty());
    QCOMPARE(line.frames_of(0x04).back().baud, 115200);
    for (const Sent& p : line.frames_of(0x02))
        QCOMPARE(p.baud, 115200);
    // The search has already opened the port at 115200, so the transfer needs no reopen of its
    // own.
    QCOMPARE(line.reopened, (std::vector<int>{115200, 9600}));
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
    QCOMPARE(line.sensor->stats().baud, 9600);
    // The sensor is back at the connection speed, so no speed is left to warn about.
    QCOMPARE(line.up.stranded_baud, 0);
}

void TestUpgradeProcess::lost_last_answer_data() {
    QTest::addColumn<bool>("sensor_answers");
    QTest::newRow("the sensor answers at its own speed: the transfer ended") << true;
    QTest::newRow("no answer anywhere: failed, naming the speed") << false;
}

// The sensor has the whole image but its last answer is lost. Silence alone cannot tell this from
// a failed transfer, so the machine asks for the version to find out at which speed the sensor now
// listens.
void TestUpgradeProcess::lost_last_answer() {
    QFETCH(bool, sensor_answers);
    UpgradeLine line;
    line.use_sensor();
    sim::SimFaults faults;
    faults.lose_last_answer = true;
    line.sensor->set_faults(faults);
    const QByteArray image = image_of(3000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("last.bin"), image));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    // Runs in small steps up to the moment the image is complete, so that the sensor can be
    // silenced after the last packet but before the search.
    while (!line.sensor->stats().image_complete && line.now < 200.0)
        line.run_until(line.now + 0.05);
    QVERIFY(line.sensor->stats().image_complete);
    if (!sensor_answers) {
        faults.silent = true;
        line.sensor->set_faults(faults);
    }
    line.run_to_end();
    QVERIFY(!line.sending);
    // The user gets the connection speed back in both cases.
    QCOMPARE(line.up.port_baud, 9600);
    if (sensor_answers) {
        QCOMPARE(line.up.download_status, DownloadStatus::LastAnswerLost);
        QVERIFY(line.up.upgrade_done);
        QCOMPARE(line.progress.back(), 100);
        // The answer came at 9600, the speed a finished bootloader returns to, and this is what
        // counts as proof that the transfer ended.
        QCOMPARE(line.frames_of(0x04).back().baud, 9600);
        QVERIFY(upgrade_status_line(line.up.status(line.up.download_status, QueryStatus::None),
                                    QString(), 1)
                    .contains("the answer to the last packet was lost"));
        QCOMPARE(line.sensor->stats().image_sha256, sha(image));
    } else {
        QCOMPARE(line.up.download_status, DownloadStatus::Failed);
        // No answer at either speed leaves the sensor's position open, so the speed of the
        // transfer is kept for the message and for the next start.
        QCOMPARE(line.up.stranded_baud, 115200);
        QVERIFY(upgrade_status_line(line.up.status(DownloadStatus::Failed, QueryStatus::None),
                                    QString(), 1)
                    .contains("the sensor may be listening at 115200 baud"));
    }
}

void TestUpgradeProcess::sensor_left_at_another_speed_is_found_data() {
    QTest::addColumn<bool>("query");
    QTest::newRow("version query") << true;
    QTest::newRow("upgrade") << false;
}

void TestUpgradeProcess::sensor_left_at_another_speed_is_found() {
    QFETCH(bool, query);
    UpgradeLine line;
    line.use_sensor();
    // A speed request whose answer never came back: the bootloader listens at 115200.
    line.sensor->feed(line.now, uf::speed_by_code_frame(8, 255), 9600);
    // Lets the sensor carry out the request without the program taking part; the clock is then
    // moved by the same second, so that sensor and line agree on the time.
    line.sensor->tick(line.now + 1.0);
    line.now += 1.0;
    QCOMPARE(line.sensor->stats().baud, 115200);
    const QByteArray image = image_of(2000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("strand.bin"), image));
    line.apply(query ? line.proc.start_query(v) : line.proc.start_upgrade(v));
    line.run_to_end(1000.0);
    QVERIFY(!line.sending);
    // The speed at which the sensor was found is kept apart from the connection speed, which the
    // request still gives as 9600.
    QCOMPARE(line.up.answered_baud, 115200);
    QCOMPARE(line.reopened.back(), 9600);  // the user's speed again
    if (query) {
        QCOMPARE(line.up.query_status, QueryStatus::VersionReceived);
        QCOMPARE(
            version_line(line.up.status(DownloadStatus::None, QueryStatus::VersionReceived), 1),
            QStringLiteral("V1.0.0 (answered at 115200 baud)"));
    } else {
        QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
        // No speed change was asked for, yet the packets go out at 115200, because that is where
        // the bootloader listens.
        for (const Sent& p : line.frames_of(0x02))
            QCOMPARE(p.baud, 115200);
        QCOMPARE(line.sensor->stats().image_sha256, sha(image));
        QCOMPARE(line.sensor->stats().baud, 9600);
    }
}

// Each row breaks one condition and keeps the others good, so the status names exactly that
// condition.
void TestUpgradeProcess::refused_starts_data() {
    QTest::addColumn<QString>("file");  // "" none, "missing", "empty", "ok", "huge"
    QTest::addColumn<bool>("port_open");
    QTest::addColumn<QString>("address");
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<int>("packet_size");

    QTest::newRow("no file") << "" << true << "255" << DownloadStatus::NoImageChosen << 1024;
    QTest::newRow("port closed") << "ok" << false << "255" << DownloadStatus::PortClosed << 1024;
    QTest::newRow("unreadable file")
        << "missing" << true << "255" << DownloadStatus::ImageUnreadable << 1024;
    QTest::newRow("empty file") << "empty" << true << "255" << DownloadStatus::ImageUnreadable
                                << 1024;
    QTest::newRow("address 300") << "ok" << true << "300" << DownloadStatus::BadAddress << 1024;
    QTest::newRow("address abc") << "ok" << true << "abc" << DownloadStatus::BadAddress << 1024;
    QTest::newRow("address empty") << "ok" << true << "" << DownloadStatus::BadAddress << 1024;
    QTest::newRow("address -1") << "ok" << true << "-1" << DownloadStatus::BadAddress << 1024;
    // 65 541 packets of 128 bytes: the handshake carries the count in two bytes, so the
    // sensor would hear of 5 packets and never take the rest.
    QTest::newRow("more than 65535 packets")
        << "huge" << true << "255" << DownloadStatus::TooManyPackets << 128;
}

void TestUpgradeProcess::refused_starts() {
    QFETCH(QString, file);
    QFETCH(bool, port_open);
    QFETCH(QString, address);
    QFETCH(DownloadStatus, status);
    QFETCH(int, packet_size);

    QString path;
    // A path inside the directory to which nothing was ever written.
    if (file == "missing")
        path = files_.dir.filePath(QStringLiteral("nothing-here.bin"));
    else if (file == "empty")
        path = files_.write(QStringLiteral("empty.bin"), QByteArray());
    else if (file == "ok")
        path = files_.write(QStringLiteral("ok.bin"), image_of(500));
    else if (file == "huge")
        path = files_.write(QStringLiteral("huge.bin"), image_of(8389248));
    UpgradeLine line;
    UpgradeRequest v = page_values(path);
    v.packet_size = packet_size;
    v.port_open = port_open;
    int number = 0;
    // The address arrives as text. Text that is no number, or a number outside the range, becomes
    // nullopt, which the start refuses.
    v.address =
        UpgradeProcess::address_valid(address, &number) ? std::optional<int>(number) : std::nullopt;
    line.apply(line.proc.start_upgrade(v));
    QCOMPARE(line.up.download_status, status);
    QVERIFY(!line.sending);
    QVERIFY(!UpgradeProcess::running_status(status));
    // Time runs on after the refusal to show that no timer was left to send a frame.
    line.run_until(line.now + 5.0);
    QVERIFY(line.sent.empty());
}

void TestUpgradeProcess::cycles_by_speed_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("packet_size");
    QTest::addColumn<double>("data_cycle");
    QTest::addColumn<double>("handshake_cycle");
    // The data cycle is twice the line time of a full packet frame: 2 * 1039 * 10 / 9600 = 2.165
    // s.
    QTest::newRow("9600, 1024") << 9600 << 1024 << 2.165 << 0.2;
    QTest::newRow("9600, 512") << 9600 << 512 << 1.098 << 0.2;
    QTest::newRow("9600, 256") << 9600 << 256 << 0.565 << 0.2;
    // 2 * 143 * 10 / 9600 is 0.298 s, below the shortest data cycle of 0.5 s. The row for 115200
    // baud meets the same floor.
    QTest::newRow("9600, 128") << 9600 << 128 << 0.5 << 0.2;
    QTest::newRow("115200, 1024") << 115200 << 1024 << 0.5 << 0.2;
    // At 2400 baud the data cycle grows to 2 * 1039 * 10 / 2400 = 8.658 s, and the handshake gets
    // 0.5 s instead of 0.2 s.
    QTest::newRow("2400, 1024") << 2400 << 1024 << 8.658 << 0.5;
}

void TestUpgradeProcess::cycles_by_speed() {
    QFETCH(int, baud);
    QFETCH(int, packet_size);
    QFETCH(double, data_cycle);
    QFETCH(double, handshake_cycle);
    UpgradeLine line;
    // Taking the request over is enough to work out the cycles; no image is needed and no run
    // starts.
    line.proc.take_request(page_values(QString(), packet_size, baud));
    QVERIFY(std::abs(line.up.download_timeout - data_cycle) < 0.0005);
    QCOMPARE(line.up.handshake_timeout, handshake_cycle);
    QCOMPARE(line.up.query_timeout, 0.2);
    QCOMPARE(line.up.speed_timeout, 0.2);
}

void TestUpgradeProcess::version_query() {
    UpgradeLine line;
    sim::SimConfig config;
    config.version_text = "V1.2";
    line.use_sensor(config);
    // A query needs no image, so the path may stay empty.
    line.apply(line.proc.start_query(page_values(QString())));
    QCOMPARE(line.up.query_status, QueryStatus::Querying);
    QCOMPARE(line.up.stage, UpgradeStage::VersionQuery);
    line.run_to_end();
    // The first answer ends the query; no second frame follows.
    QCOMPARE(line.frames_of(0x04).size(), std::size_t(1));
    QCOMPARE(line.frames_of(0x04).front().frame, uf::version_query_frame(255));
    QCOMPARE(line.up.query_status, QueryStatus::VersionReceived);
    QCOMPARE(line.up.version, QStringLiteral("V1.2"));
    QVERIFY(!line.sending);
}

void TestUpgradeProcess::version_query_without_answer() {
    UpgradeLine line;
    line.script = [](const QByteArray&) { return QByteArray(); };
    UpgradeRequest v = page_values(QString());
    line.apply(line.proc.start_query(v));
    line.run_to_end();
    // 100 at the connection speed, then a few at each of the upgrade's other speeds, and the
    // port is back at the user's speed.
    const auto queries = line.frames_of(0x04);
    // The 100 attempts at 9600 come first, then kProbeAttempts at 57600 and as many at 115200.
    // Index 99 is thus the last query at the connection speed and index 100 the first of the
    // search.
    QCOMPARE(queries.size(), std::size_t(100 + 2 * UpgradeProcess::kProbeAttempts));
    QCOMPARE(queries.at(99).baud, 9600);
    QCOMPARE(queries.at(100).baud, 57600);
    QCOMPARE(queries.back().baud, 115200);
    QCOMPARE(line.reopened, (std::vector<int>{57600, 115200, 9600}));
    QCOMPARE(line.up.query_status, QueryStatus::NoVersion);
    QVERIFY(!line.sending);

    // Port closed: status 1, nothing sent; a stopped query sends no further frame.
    v.port_open = false;
    line.apply(line.proc.start_query(v));
    QCOMPARE(line.up.query_status, QueryStatus::PortClosed);
    v.port_open = true;
    line.apply(line.proc.start_query(v));
    line.run_until(line.now + 1.0);
    line.apply(line.proc.stop_query());
    // Counted after the stop and compared 5 s later, which is many times the query cycle of 0.2 s.
    const std::size_t sent = line.sent.size();
    line.run_until(line.now + 5.0);
    QCOMPARE(line.sent.size(), sent);
    QCOMPARE(line.up.query_status, QueryStatus::Stopped);
}

void TestUpgradeProcess::link_lost_ends_the_run() {
    UpgradeLine line;
    line.use_sensor();
    UpgradeRequest v = page_values(files_.write(QStringLiteral("lost.bin"), image_of(8000)));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    // Two packets out means that the speed change is done and the transfer is under way at 115200.
    while (line.frames_of(0x02).size() < 2)
        line.run_until(line.now + 0.01);
    QVERIFY(line.up.speed_changed);
    // Cleared so that what follows holds just the speeds shown because of the lost line.
    line.shown_speeds.clear();
    line.apply(line.proc.link_lost());
    QVERIFY(!line.sending);
    QCOMPARE(line.up.download_status, DownloadStatus::Stopped);
    QVERIFY(!UpgradeProcess::running_status(line.statuses.back().first));
    // The speed box goes back to the user's own speed for the next open.
    QCOMPARE(line.shown_speeds, (std::vector<int>{9600}));
    QVERIFY(!line.up.speed_changed);
    // The sensor cannot be told to go back over a dead line, so the speed it was left at is kept.
    QCOMPARE(line.up.stranded_baud, 115200);
}

void TestUpgradeProcess::a_speed_the_line_cannot_take_is_never_asked_data() {
    QTest::addColumn<bool>("fixed");  // the line's speed cannot change at all (raw TCP)
    QTest::newRow("the line refuses 115200") << false;
    QTest::newRow("the line's speed is fixed") << true;
}

// The executor asks the line first (line_speed_to_check) and puts its refusal into the
// request: the bootloader hears no speed request, and the run goes on at 9600 or, on a line
// whose speed is fixed, does not start.
void TestUpgradeProcess::a_speed_the_line_cannot_take_is_never_asked() {
    QFETCH(bool, fixed);
    UpgradeLine line;
    line.use_sensor();
    const QByteArray image = image_of(3000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("refused.bin"), image));
    v.speed = 115200;
    // Names the speed that the executor has to try on the line before it starts the run.
    QCOMPARE(line.proc.line_speed_to_check(v), std::optional<int>(115200));
    // Exactly one of the two flags is set in each row: either the line's speed cannot change at
    // all, or it refused this one speed.
    v.line_speed_fixed = fixed;
    v.line_refused_speed = !fixed;
    line.apply(line.proc.start_upgrade(v));
    line.run_to_end();
    QVERIFY(line.frames_of(0x05).empty());
    QVERIFY(line.reopened.empty());
    if (fixed) {
        QCOMPARE(line.up.download_status, DownloadStatus::LineSpeedFixed);
        // The run is turned down before its handshake, so the bootloader is left untouched.
        QVERIFY(line.sent.empty());
        QVERIFY(upgrade_status_line(
                    line.up.status(DownloadStatus::LineSpeedFixed, QueryStatus::None), QString(), 1)
                    .contains(QStringLiteral("rfc2217://")));
        return;
    }
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    for (const Sent& p : line.frames_of(0x02))
        QCOMPARE(p.baud, 9600);
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
    // Kept beside the success so that the status line can say why the run was slower than asked.
    QCOMPARE(line.up.line_refused_baud, 115200);
    QCOMPARE(upgrade_status_line(line.up.status(DownloadStatus::Succeeded, QueryStatus::None),
                                 QString(), 1),
             QStringLiteral("Download successfully  (the port refused 115200 baud; upgrading "
                            "at 9600 baud)"));
}

void TestUpgradeProcess::link_lost_names_the_speed_the_sensor_may_be_at_data() {
    QTest::addColumn<int>("speed");    // 0: no speed change
    QTest::addColumn<int>("lost_at");  // lost once this many frames of `command` went out
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("answer_speed");  // the sensor answers the speed request
    QTest::addColumn<int>("named");
    QTest::newRow("packets at the new speed") << 115200 << 2 << 0x02 << true << 115200;
    // The request is out and its answer not yet in: the sensor may have moved.
    QTest::newRow("speed request unanswered") << 57600 << 1 << 0x05 << false << 57600;
    // Nothing moved the sensor, so 0 is expected and no speed is named.
    QTest::newRow("no speed change") << 0 << 2 << 0x02 << true << 0;
    // A speed change was asked for, but its request has not gone out yet, so the sensor is still
    // at the connection speed.
    QTest::newRow("during the handshake") << 115200 << 1 << 0x01 << true << 0;
}

// A lost line names the speed the sensor may be listening at only when this run may have
// moved it there.
void TestUpgradeProcess::link_lost_names_the_speed_the_sensor_may_be_at() {
    QFETCH(int, speed);
    QFETCH(int, lost_at);
    QFETCH(int, command);
    QFETCH(bool, answer_speed);
    QFETCH(int, named);
    UpgradeLine line;
    line.use_sensor();
    if (!answer_speed) {
        // A bootloader that takes the handshake and leaves the speed request unanswered.
        line.script = [](const QByteArray& frame) {
            return frames::at(frame, 6) == 0x01 ? handshake_answer(0) : QByteArray();
        };
        // The sensor has to go, or transmit() would use it and never ask the script.
        line.sensor.reset();
    }
    UpgradeRequest v = page_values(files_.write(QStringLiteral("lost.bin"), image_of(8000)));
    if (speed > 0)
        v.speed = speed;
    line.apply(line.proc.start_upgrade(v));
    // A limit in virtual time, so that a run that never sends enough frames fails at the count
    // below instead of looping without end.
    const double give_up = line.now + 60;
    while (static_cast<int>(line.frames_of(command).size()) < lost_at && line.now < give_up)
        line.run_until(line.now + 0.01);
    QCOMPARE(static_cast<int>(line.frames_of(command).size()), lost_at);
    line.apply(line.proc.link_lost());
    QCOMPARE(line.up.stranded_baud, named);
    const QString text = upgrade_status_line(
        line.up.status(DownloadStatus::Stopped, QueryStatus::None), QString(), 1);
    // The phrase has to be there exactly when a speed is named; with 0 it must be missing.
    QCOMPARE(text.contains(QStringLiteral("may be listening at %1 baud").arg(named)), named > 0);
}

// The run after a lost line asks its handshake where the last one left the bootloader, and
// comes back to the connection speed at its end.
void TestUpgradeProcess::the_next_run_starts_where_the_last_left_the_sensor() {
    UpgradeLine line;
    line.use_sensor();
    const QByteArray image = image_of(8000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("again.bin"), image), 1024);
    v.speed = 115200;
    v.resume = true;
    v.port = QStringLiteral("/dev/ttyS7");
    line.apply(line.proc.start_upgrade(v));
    while (line.frames_of(0x02).size() < 3)
        line.run_until(line.now + 0.01);
    line.apply(line.proc.link_lost());
    QCOMPARE(line.up.stranded_baud, 115200);
    // Set by hand, because link_lost() has no port to reopen and opening it again is the user's
    // act.
    line.port_baud = 9600;  // the port opens again at the connection speed
    line.reopened.clear();
    const std::size_t handshakes_before = line.frames_of(0x01).size();
    line.apply(line.proc.start_upgrade(v));
    // Already the start moves the port to the remembered speed, before the first handshake is
    // sent; at 9600 the bootloader would not hear it.
    QCOMPARE(line.reopened, (std::vector<int>{115200}));
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    // One handshake, at 115200, and no speed request: the bootloader is there already.
    const auto handshakes = line.frames_of(0x01);
    QCOMPARE(handshakes.size(), handshakes_before + 1);
    QCOMPARE(handshakes.back().baud, 115200);
    QCOMPARE(line.frames_of(0x05).size(), std::size_t(1));  // the first run's only
    // One reopen to meet the sensor and one back at the end, with no speed step between them.
    QCOMPARE(line.reopened, (std::vector<int>{115200, 9600}));
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
}

void TestUpgradeProcess::ending_after_speed_change_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<std::vector<int>>("reopened");

    const std::vector<int> there_and_back{115200, 9600};
    QTest::newRow("stop") << "stop" << DownloadStatus::Stopped << there_and_back;
    QTest::newRow("port closed by the user")
        << "close" << DownloadStatus::Stopped << there_and_back;
    QTest::newRow("packet refused until the limit")
        << "refuse" << DownloadStatus::Failed << there_and_back;
    QTest::newRow("time-out: the line goes dead")
        << "dead" << DownloadStatus::Failed << there_and_back;
    // The speed answer arrives after the stop: the port stays where it is.
    QTest::newRow("stop before the speed answer")
        << "early stop" << DownloadStatus::Stopped << std::vector<int>{};
}

// However a run ends after a speed change, the port has to return to the user's speed, and nothing
// of the change may reach the next run.
void TestUpgradeProcess::ending_after_speed_change() {
    QFETCH(QString, ending);
    QFETCH(DownloadStatus, status);
    QFETCH(std::vector<int>, reopened);

    UpgradeLine line;
    line.use_sensor();
    sim::SimFaults faults;
    if (ending == "refuse") {
        // Packet 3 is refused each time, so the attempts run out while the line itself still
        // works.
        faults.refuse_packet = 0x09;
        faults.refuse_packet_number = 3;
    } else if (ending == "dead") {
        faults.drop_after_packet = 2;
    }
    line.sensor->set_faults(faults);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("end.bin"), image_of(6 * 1024)));
    v.speed = 115200;
    line.apply(line.proc.start_upgrade(v));
    if (ending == "early stop") {
        // Steps of 2 ms stop the run while the speed request, about 11 ms long at 9600 baud, is
        // still on the line. Its answer then finds a stopped run.
        while (line.frames_of(0x05).empty())
            line.run_until(line.now + 0.002);
        line.apply(line.proc.stop_upgrade());
    } else if (ending == "stop" || ending == "close") {
        while (line.frames_of(0x02).size() < 2)
            line.run_until(line.now + 0.01);
        QCOMPARE(line.port_baud, 115200);
        line.apply(ending == "stop" ? line.proc.stop_upgrade() : line.proc.port_closed_by_user());
    }
    line.run_to_end();

    QCOMPARE(line.up.download_status, status);
    QVERIFY(!line.sending);
    QCOMPARE(line.reopened, reopened);
    // The port runs at the user's speed again and the box shows it.
    QCOMPARE(line.port_baud, 9600);
    // The early stop may have shown no speed at all, and back() on an empty vector is not allowed.
    if (!reopened.empty())
        QCOMPARE(line.shown_speeds.back(), 9600);
    QVERIFY(!line.up.speed_changed);
    QVERIFY(!UpgradeProcess::running_status(line.up.download_status));

    // Nothing of the ended run's speed change carries over: a start without "调速" goes from
    // the accepted handshake straight to the packets.
    v.speed.reset();
    line.apply(line.proc.start_upgrade(v));
    line.apply(line.proc.reply(handshake_answer(0)));
    // A flag left over from the first run would lead to the speed step here instead.
    QCOMPARE(line.up.stage, UpgradeStage::Transfer);
}

void TestUpgradeProcess::no_packets_no_success() {
    // Before any image was cut there are no packets: an acknowledgement of "packet 0 of 0"
    // (or any other) is never a success.
    UpgradeLine line;
    // Set by hand so that the replies are not dropped for belonging to another step: the check on
    // the packets themselves has to turn them down.
    line.up.stage = UpgradeStage::Transfer;
    line.apply(line.proc.reply(packet_answer(0, 0, 0)));
    line.apply(line.proc.reply(packet_answer(1, 1, 0)));
    QVERIFY(!line.up.upgrade_done);
    QCOMPARE(line.up.download_status, DownloadStatus::None);
    QVERIFY(line.progress.empty());
    QVERIFY(line.reopened.empty());
}

// A query and an upgrade never take the line from each other: a query click while an upgrade
// is in progress (also after a speed reply, when the download button reads "下载") changes
// nothing, and an upgrade started while a query runs ends the query as stopped. Either way
// the upgrade completes with the exact image.
void TestUpgradeProcess::query_and_upgrade_keep_apart_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("query while handshaking") << "handshake";
    QTest::newRow("query after the speed reply") << "speed";
    QTest::newRow("query while transferring") << "transfer";
    QTest::newRow("upgrade while querying") << "querying";
}

void TestUpgradeProcess::query_and_upgrade_keep_apart() {
    QFETCH(QString, when);
    UpgradeLine line;
    line.use_sensor();
    const QByteArray image = image_of(6000);
    UpgradeRequest v = page_values(files_.write(QStringLiteral("apart.bin"), image));
    // The number of query frames expected in the end: zero, except where a query ran before the
    // upgrade.
    std::size_t queries = 0;
    if (when == "speed") {
        v.speed = 115200;
    }
    if (when == "querying") {
        line.sensor->set_faults([] {
            sim::SimFaults f;
            f.silent = true;  // the query waits for an answer that does not come
            return f;
        }());
        line.apply(line.proc.start_query(v));
        line.run_until(line.now + 1.0);
        QCOMPARE(line.up.query_status, QueryStatus::Querying);
        // The sensor speaks again before the upgrade starts, which needs its answers.
        line.sensor->set_faults({});
        queries = line.frames_of(0x04).size();
        QVERIFY(queries > 0);
        line.apply(line.proc.start_upgrade(v));
        QCOMPARE(line.up.query_status, QueryStatus::Stopped);
        QCOMPARE(line.up.stage, UpgradeStage::Handshake);
    } else {
        line.apply(line.proc.start_upgrade(v));
        if (when == "speed") {
            // Right after the speed reply (the line shows 11 until the first packet's answer).
            while (line.reopened.empty() && line.now < 200)
                line.run_until(line.now + 0.001);
            QCOMPARE(line.reopened, (std::vector<int>{115200}));
            QVERIFY(UpgradeProcess::upgrading_status(line.up.download_status));
        } else if (when == "transfer") {
            while (line.frames_of(0x02).size() < 2 && line.now < 200)
                line.run_until(line.now + 0.001);
        }
        const UpgradeStage stage = line.up.stage;
        const QueryStatus query = line.up.query_status;
        // An empty list means that nothing is sent, shown or switched; the stage and status below
        // show that the record did not move either.
        QVERIFY(line.proc.start_query(v).empty());
        QVERIFY(line.up.stage == stage);
        QCOMPARE(line.up.query_status, query);
    }
    line.run_to_end();
    QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
    QCOMPARE(line.frames_of(0x04).size(), queries);  // no query frame once the upgrade ran
    // A query frame between the packets, or a step taken twice, would show in the sensor's image
    // or in the counts.
    QCOMPARE(line.sensor->stats().image_sha256, sha(image));
}

// A reply for another step than the one that runs (the answer to the last handshake of a run
// that timed out, a packet answer after the run ended) changes nothing: the step that runs
// goes on and ends by its own answer.
void TestUpgradeProcess::late_reply_takes_no_step_over_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("late");
    const QByteArray speed_answer = frames::adda_frame(0xFF, 0x86, hex("04 80 00"));
    QTest::newRow("handshake answer during a query") << "query" << handshake_answer(0);
    QTest::newRow("packet answer during a query") << "query" << packet_answer(1, 3, 0);
    QTest::newRow("packet answer during the handshake") << "handshake" << packet_answer(1, 3, 0);
    QTest::newRow("speed answer during the handshake") << "handshake" << speed_answer;
    QTest::newRow("handshake answer during the transfer") << "transfer" << handshake_answer(0);
    QTest::newRow("speed answer during the transfer") << "transfer" << speed_answer;
}

void TestUpgradeProcess::late_reply_takes_no_step_over() {
    QFETCH(QString, step);
    QFETCH(QByteArray, late);
    UpgradeLine line;
    line.use_sensor();
    const QByteArray image = image_of(2500);  // three packets
    const UpgradeRequest v = page_values(files_.write(QStringLiteral("late.bin"), image));
    if (step == "query") {
        // A silent sensor keeps the query open, so that the late reply meets a step still waiting.
        line.sensor->set_faults([] {
            sim::SimFaults f;
            f.silent = true;
            return f;
        }());
        line.apply(line.proc.start_query(v));
        line.run_until(line.now + 0.5);
    } else {
        line.apply(line.proc.start_upgrade(v));
        if (step == "transfer")
            while (line.frames_of(0x02).size() < 2 && line.now < 200)
                line.run_until(line.now + 0.001);
    }
    // Taken just before the late reply and compared after it, without any time passing, so a
    // difference could come only from that reply.
    const UpgradeStage stage = line.up.stage;
    const int index = line.up.packet_index;
    const int attempts = line.up.attempts;
    const DownloadStatus download = line.up.download_status;
    const QueryStatus query = line.up.query_status;
    // No action at all, so the reply neither sends a frame nor hurries the next cycle.
    QVERIFY(line.proc.reply(late).empty());
    QVERIFY(line.up.stage == stage);
    QCOMPARE(line.up.packet_index, index);
    // An unrelated reply must not use up one of the attempts of the step that runs.
    QCOMPARE(line.up.attempts, attempts);
    QCOMPARE(line.up.download_status, download);
    QCOMPARE(line.up.query_status, query);
    QVERIFY(line.sending);
    if (step == "query") {
        line.sensor->set_faults({});
        line.run_to_end();
        QCOMPARE(line.up.query_status, QueryStatus::VersionReceived);  // ended by its own answer
    } else {
        line.run_to_end();
        QCOMPARE(line.up.download_status, DownloadStatus::Succeeded);
        QCOMPARE(line.sensor->stats().image_sha256, sha(image));
    }
}
void TestUpgradeProcess::status_lines_data() {
    QTest::addColumn<DownloadStatus>("download");
    QTest::addColumn<QueryStatus>("query");
    QTest::addColumn<int>("error_status");
    QTest::addColumn<QString>("line");     // the upgrade's status line in English
    QTest::addColumn<QString>("version");  // the version line in English
    using D = DownloadStatus;
    using Q = QueryStatus;
    // Each state shows the row of its number in the status tables, or its own line.
    QTest::newRow("none") << D::None << Q::None << 0 << "Status Display"
                          << "";
    // The two lines do not depend on each other, so one row can check a download state and an
    // unrelated query state together.
    QTest::newRow("downloading") << D::Downloading << Q::PortClosed << 0 << "Downloading......"
                                 << "Comport opening failed";
    QTest::newRow("succeeded") << D::Succeeded << Q::Querying << 0 << "Download successfully"
                               << "Quering";
    // With status 0 there was no refusal from the bootloader, and the text says that the sensor
    // did not respond.
    QTest::newRow("failed, no answer")
        << D::Failed << Q::NoVersion << 0
        << "Download failed   status code: 0  The sensor did not respond"
        << "Failed to get software version";
    QTest::newRow("stopped") << D::Stopped << Q::Stopped << 0 << "stopped"
                             << "stoped";
    QTest::newRow("handshaking") << D::Handshaking << Q::None << 0 << "shaking hands..."
                                 << "";
    // The code is shown in hex: 0x12 appears as 12, not as 18.
    QTest::newRow("handshake refused")
        << D::HandshakeFailed << Q::None << 0x12
        << "handshake failed   status code: 12   Select package length error"
        << "";
    QTest::newRow("no image") << D::NoImageChosen << Q::None << 0 << "Please select file"
                              << "";
    QTest::newRow("image unreadable") << D::ImageUnreadable << Q::None << 0 << "File opening failed"
                                      << "";
    QTest::newRow("port closed") << D::PortClosed << Q::None << 0 << "Comport opening failed"
                                 << "";
    QTest::newRow("changing speed") << D::ChangingSpeed << Q::None << 0 << "Ajusting Speed"
                                    << "";
    QTest::newRow("speed changed")
        << D::SpeedChanged << Q::None << 0 << "Ajusting Speed successfully"
        << "";
    QTest::newRow("returning") << D::ReturningSpeed << Q::None << 0 << "Restore Default Baudrate"
                               << "";
    QTest::newRow("returned") << D::SpeedReturned << Q::None << 0
                              << "Restore Default Baudrate successfully"
                              << "";
    QTest::newRow("speed change failed")
        << D::SpeedChangeFailed << Q::None << 0 << "Ajusting Speed failed"
        << "";
    QTest::newRow("return failed")
        << D::SpeedReturnFailed << Q::None << 0 << "Restore Default Baudrate failed"
        << "";
    // The address in the expected text is the user's own input, passed in as "300".
    QTest::newRow("bad address") << D::BadAddress << Q::BadAddress << 0 << "Address 0-255：300"
                                 << "";
    QTest::newRow("too many packets")
        << D::TooManyPackets << Q::None << 0
        << "Too many packets (over 65535): choose a longer package length"
        << "";
    QTest::newRow("probing") << D::Probing << Q::None << 0
                             << "Looking for the sensor at other speeds......"
                             << "";
}

// The status lines of every state, against the texts of the status tables.
void TestUpgradeProcess::status_lines() {
    QFETCH(DownloadStatus, download);
    QFETCH(QueryStatus, query);
    QFETCH(int, error_status);
    QFETCH(QString, line);
    QFETCH(QString, version);
    UpgradeRecord record;
    record.error_status = error_status;
    const UpgradeStatus status = record.status(download, query);
    // Each row passes the same address text, but it may appear only in the line about a bad
    // address. The comparison is letter for letter, so any change to the English texts shows up
    // here.
    QCOMPARE(upgrade_status_line(status, QStringLiteral("300"), texts::kEnglish), line);
    // A bad address is reported in the upgrade's status line, so its version column is left empty
    // and not compared.
    if (query != QueryStatus::BadAddress)
        QCOMPARE(texts::query_status_text(status_number(query), texts::kEnglish), version);
}

QTEST_APPLESS_MAIN(TestUpgradeProcess)
#include "tst_pure_upgrade_process.moc"
