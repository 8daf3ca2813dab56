// sensor-cli's upgrade against simulated sensors on pseudo-terminals: the image delivered with
// a change of speed, lost answers, and an interrupted upgrade resumed (or not, for another
// image). The command runs in-process with its output captured; real time over a
// pseudo-terminal is involved, so only what a slow machine cannot break is checked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/cli_run.h"

using namespace cli_test;

class TstCliUpgrade : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void upgrade_delivers_the_image();
    void upgrade_under_faults_data();
    void upgrade_under_faults();
    void resume_with_another_image();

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

QTEST_GUILESS_MAIN(TstCliUpgrade)
#include "tst_cli_upgrade.moc"
