// sensor-cli's upgrade against simulated sensors on pseudo-terminals: the image delivered with
// a change of speed, lost answers, and an interrupted upgrade resumed (or not, for another
// image). The command runs in-process with its output captured; real time over a
// pseudo-terminal is involved, so only what a slow machine cannot break is checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

#include "cli/upgrade_memory.h"
#include "support/cli_run.h"

using namespace cli_test;

namespace {

// A folder in which nothing can be created, replaced or removed: a read-only state folder as a
// user without root meets it (the tests run as root, whom permissions do not stop).
class ReadOnlyFolder : public whole_file::FileCalls {
  public:
    explicit ReadOnlyFolder(const QString& folder) : folder_(QFile::encodeName(folder) + '/') {}
    int open(const QByteArray& path, int flags, mode_t mode) const override {
        if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) && path.startsWith(folder_))
            return refuse();
        return FileCalls::open(path, flags, mode);
    }
    int rename(const QByteArray& from, const QByteArray& to) const override {
        return to.startsWith(folder_) ? refuse() : FileCalls::rename(from, to);
    }
    int unlink(const QByteArray& path) const override {
        return path.startsWith(folder_) ? refuse() : FileCalls::unlink(path);
    }

  private:
    static int refuse() {
        errno = EACCES;
        return -1;
    }
    QByteArray folder_;
};

QString record_of(const QString& port) {
    return upgrade_memory::file_for(QFileInfo(port).canonicalFilePath());
}

}  // namespace

class TstCliUpgrade : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void upgrade_delivers_the_image();
    void upgrade_under_faults_data();
    void upgrade_under_faults();
    void resume_with_another_image();
    void a_record_that_cannot_be_removed_stops_the_upgrade();
    void a_record_that_cannot_be_written_gives_no_resume();
    void a_fifo_as_the_record_is_refused_at_once();

  private:
    QTemporaryDir state_;  // what sensor-cli remembers of each port, for --resume
};

void TstCliUpgrade::upgrade_delivers_the_image() {
    sim::SimConfig config;
    config.pace_input = true;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QByteArray bytes = image_bytes(5000, 0);
    const QString image = write_file(dir.filePath(QStringLiteral("fw.bin")), bytes);
    const QString sha = sha_of(bytes);
    // With a speed change: the handshake at 9600, the packets at 115200, then back.
    const Outcome o = run(
        {"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "512", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("sha256")).toString(), sha);
    QCOMPARE(result.value(QStringLiteral("packets")).toInt(), 10);
    QCOMPARE(result.value(QStringLiteral("baud")).toInt(), 9600);
    QVERIFY(result.value(QStringLiteral("elapsed_s")).toDouble() > 0.0);
    const sim::SimStats stats = sensor->stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_sha256, sha);
    QCOMPARE(stats.baud, 9600);
    QVERIFY2(o.err.contains("100%"), o.err.constData());
    // Progress to a pipe: a line about the transfer says how far it got.
    for (const QByteArray& line : o.err.split('\n'))
        if (line.contains("Downloading"))
            QVERIFY2(line.contains("%  packet "), line.constData());
}

void TstCliUpgrade::upgrade_under_faults_data() {
    QTest::addColumn<bool>("lose_speed_answer");
    QTest::addColumn<bool>("lose_last_answer");
    QTest::newRow("speed answer lost: found at the new speed") << true << false;
    QTest::newRow("last answer lost: the transfer ended") << false << true;
}

void TstCliUpgrade::upgrade_under_faults() {
    QFETCH(bool, lose_speed_answer);
    QFETCH(bool, lose_last_answer);
    auto sensor = start_sim();
    sim::SimFaults faults;
    faults.lose_speed_answers = lose_speed_answer;
    faults.lose_last_answer = lose_last_answer;
    sensor->set_faults(faults);
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QByteArray bytes = image_bytes(3000, 1);
    const QString image = write_file(dir.filePath(QStringLiteral("fw.bin")), bytes);
    const Outcome o = run(
        {"upgrade", image, "--port", port, "--speed", "115200", "--packet-size", "512", "--json"});
    QVERIFY2(o.status == 0, o.out.constData());
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("sha256")).toString(), sha_of(bytes));
    QCOMPARE(result.value(QStringLiteral("last_answer_lost")).toBool(), lose_last_answer);
    if (lose_last_answer)
        QVERIFY2(result.value(QStringLiteral("status"))
                     .toString()
                     .contains(QStringLiteral("the answer to the last packet was lost")),
                 o.out.constData());
    const sim::SimStats stats = sensor->stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_sha256, sha_of(bytes));
    QCOMPARE(stats.baud, 9600);
    // The sensor answers at its own speed afterwards.
    QCOMPARE(run({"version", "--port", port}).status, 0);
}

void TstCliUpgrade::resume_with_another_image() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir v1;
    QTemporaryDir v2;
    const QByteArray first = image_bytes(10 * 256, 1);
    const QByteArray second = image_bytes(10 * 256, 2);
    const QString first_path = write_file(v1.filePath(QStringLiteral("fw.bin")), first);
    const QString second_path = write_file(v2.filePath(QStringLiteral("fw.bin")), second);
    const QStringList options{"--port", port, "--packet-size", "256", "--json"};

    // Interrupted half way: the line goes dead after the fifth packet.
    sim::SimFaults faults;
    faults.drop_after_packet = 5;
    sensor->set_faults(faults);
    Outcome o = run(QStringList{"upgrade", first_path} + options);
    QCOMPARE(o.status, 1);
    QVERIFY(o.last(port, QStringLiteral("result")).value(QStringLiteral("sha256")).isUndefined());
    QCOMPARE(sensor->stats().packets_received, 5);
    sensor->set_faults(sim::SimFaults());

    // Another image of the same name and size: not resumed, and the run says so.
    o = run(QStringList{"upgrade", second_path, "--resume"} + options);
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(o.last(port, QStringLiteral("resume")).value(QStringLiteral("reason")).toString(),
             QStringLiteral("another image"));
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("sha256")).toString(),
             sha_of(second));
    QCOMPARE(sensor->stats().image_sha256, sha_of(second));

    // The same image interrupted and resumed goes on where it stopped.
    faults.drop_after_packet = 4;
    sensor->set_faults(faults);
    o = run(QStringList{"upgrade", first_path} + options);
    QCOMPARE(o.status, 1);
    QVERIFY2(sensor->stats().packets_received == 4, o.out + o.err);
    sensor->set_faults(sim::SimFaults());
    o = run(QStringList{"upgrade", first_path, "--resume"} + options);
    QVERIFY2(o.status == 0, o.out.constData());
    QVERIFY(o.last(port, QStringLiteral("resume")).isEmpty());
    QCOMPARE(sensor->stats().image_sha256, sha_of(first));
    // The bootloader named where to go on after packet 1 (packet 5, or 6 when the interrupted
    // run's last try reached it once the line was back): packet 1 was not taken afresh.
    QVERIFY2(!o.err.contains("packet 2 of 10"), o.err.constData());
}

// Image A stopped part way; then, with the state folder read-only, image B (same name, same
// size) would leave A's record in place while the bootloader takes B's packets, and a resume of
// A would end "successfully" on a mix of both. B does not start, and neither does the resume:
// the record cannot be kept true.
void TstCliUpgrade::a_record_that_cannot_be_removed_stops_the_upgrade() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    const QByteArray a = image_bytes(10 * 256, 3);
    const QByteArray b = image_bytes(10 * 256, 4);
    const QString a_path = write_file(dir.filePath(QStringLiteral("a/fw.bin")), a);
    const QString b_path = write_file(dir.filePath(QStringLiteral("b/fw.bin")), b);
    const QStringList options{"--port", port, "--packet-size", "256", "--json"};

    sim::SimFaults faults;
    faults.drop_after_packet = 4;
    sensor->set_faults(faults);
    Outcome o = run(QStringList{"upgrade", a_path} + options);
    QCOMPARE(o.status, 1);
    sensor->set_faults(sim::SimFaults());
    QVERIFY(QFileInfo::exists(record_of(port)));
    const int handshakes = sensor->stats().handshakes;

    const ReadOnlyFolder read_only(upgrade_memory::folder());
    for (const QStringList& args : {QStringList{"upgrade", b_path} + options,
                                    QStringList{"upgrade", a_path, "--resume"} + options}) {
        o = run(args, &read_only);
        QCOMPARE(o.status, 1);
        const QString error =
            o.last(port, QStringLiteral("result")).value(QStringLiteral("error")).toString();
        QVERIFY2(error.contains(QStringLiteral("cannot be removed")) &&
                     error.contains(QStringLiteral("Permission denied")),
                 o.out.constData());
        QCOMPARE(sensor->stats().handshakes, handshakes);  // no handshake went out
    }
    // The record stayed true: with the folder writable again, A goes on where it stopped.
    o = run(QStringList{"upgrade", a_path, "--resume"} + options);
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("sha256")).toString(),
             sha_of(a));
    QCOMPARE(sensor->stats().image_sha256, sha_of(a));
}

// No record and a read-only folder: B runs (and stops part way) but says that no resume will
// be possible; a resume of A then starts from the first packet, and the sensor holds A whole.
void TstCliUpgrade::a_record_that_cannot_be_written_gives_no_resume() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("b"))));
    const QByteArray a = image_bytes(10 * 256, 5);
    const QByteArray b = image_bytes(10 * 256, 6);
    const QString a_path = write_file(dir.filePath(QStringLiteral("a/fw.bin")), a);
    const QString b_path = write_file(dir.filePath(QStringLiteral("b/fw.bin")), b);
    const QStringList options{"--port", port, "--packet-size", "256", "--json"};
    QVERIFY(QDir().mkpath(upgrade_memory::folder()));
    QFile::remove(record_of(port));

    const ReadOnlyFolder read_only(upgrade_memory::folder());
    sim::SimFaults faults;
    faults.drop_after_packet = 2;
    sensor->set_faults(faults);
    Outcome o = run(QStringList{"upgrade", b_path} + options, &read_only);
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains("cannot be kept for --resume") &&
                 o.err.contains("a later --resume starts from the first packet"),
             o.err.constData());
    sensor->set_faults(sim::SimFaults());

    o = run(QStringList{"upgrade", a_path, "--resume"} + options, &read_only);
    QVERIFY2(o.status == 0, o.out.constData());
    QCOMPARE(o.last(port, QStringLiteral("resume")).value(QStringLiteral("reason")).toString(),
             QStringLiteral("unknown"));
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("sha256")).toString(),
             sha_of(a));
    QCOMPARE(sensor->stats().image_sha256, sha_of(a));
}

// A FIFO in the record's place would hold the port's thread until a writer came: it is refused
// at once, with the reason, before anything is sent.
void TstCliUpgrade::a_fifo_as_the_record_is_refused_at_once() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QString image = write_file(dir.filePath(QStringLiteral("fw.bin")), image_bytes(512, 7));
    QVERIFY(QDir().mkpath(upgrade_memory::folder()));
    QFile::remove(record_of(port));
    QCOMPARE(::mkfifo(QFile::encodeName(record_of(port)).constData(), 0600), 0);
    for (const QString& resume : {QString(), QStringLiteral("--resume")}) {
        QStringList args{"upgrade", image, "--port", port, "--json"};
        if (!resume.isEmpty())
            args << resume;
        const Outcome o = run(args);
        QCOMPARE(o.status, 1);
        const QString error =
            o.last(port, QStringLiteral("result")).value(QStringLiteral("error")).toString();
        QVERIFY2(error.contains(QStringLiteral("not a regular file (a FIFO)")), o.out.constData());
        QCOMPARE(sensor->stats().handshakes, 0);
    }
    QFile::remove(record_of(port));
}

QTEST_GUILESS_MAIN(TstCliUpgrade)
#include "tst_cli_upgrade.moc"
