// sensor-cli against simulated sensors on pseudo-terminals: each command's main path, several
// ports at once, and the refusals with their messages and exit statuses (the upgrade and the
// scan have tests of their own). The command runs in-process (run_cli) with its output
// captured; real time over a pseudo-terminal is involved, so periods are generous and only
// what a slow machine cannot break is checked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <memory>

#include <sys/stat.h>  // mkfifo

#include "cli/cli_app.h"
#include "cli/port_run.h"
#include "cli/upgrade_job.h"
#include "sim/sim_pty.h"
#include "support/cli_run.h"

using namespace cli_test;

// Each test starts its simulated sensors, runs a command line and judges the exit status, what was
// printed and, in several places, what the simulator itself counted or stored. The statuses met
// here are 0 for success, 1 for a port, file or output that failed, and 2 for a command line
// refused as wrong. A slot ending in _data fills a table, and Qt Test calls the slot of the same
// name once for each row.
class TstCli : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before the other slots, so the commands keep their state in the temporary
    // folder and neither read nor change that of the user running the tests.
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void distance_protocols_data();
    void distance_protocols();
    void modbus_monitor_without_trigger_only_listens();
    void two_ports_one_silent();
    void modbus_read_and_write();
    void version_info_switch_frequency();
    void wave_writes_csv();
    void refusals_data();
    void refusals();
    void busy_port();
    void output_write_errors_data();
    void output_write_errors();
    void unanswered_requests_named_data();
    void unanswered_requests_named();

  private:
    // Also holds the FIFO made for the refusals; the folder goes with the object.
    QTemporaryDir state_;  // what sensor-cli remembers of each port, for --resume
};

void TstCli::distance_protocols_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("sim_auto");  // 0 off, 1 distance frames, 2 four-distance frames
    // Sets up the simulator, not the command: both four-distance rows need it, whether the frames
    // come unasked or on a trigger.
    QTest::addColumn<bool>("four_channel");
    // One expected value for each channel, in channel order; the first is also the distance the
    // simulator is set to.
    QTest::addColumn<QList<int>>("values");
    // The simulator is given this one number; its other channels are expected 100 apart, so a
    // four-channel row reads 1234, 1334, 1434 and 1534.
    const int d = 1234;
    QTest::newRow("auto") << "auto" << QStringList() << 1 << false << QList<int>{d};
    QTest::newRow("triggered") << "triggered" << QStringList() << 0 << false << QList<int>{d};
    QTest::newRow("modbus") << "modbus" << QStringList() << 0 << false << QList<int>{d};
    QTest::newRow("qxv") << "qxv" << QStringList{"--address", "1"} << 0 << false << QList<int>{d};
    QTest::newRow("four-auto") << "four-auto" << QStringList() << 2 << true
                               << QList<int>{d, d + 100, d + 200, d + 300};
    QTest::newRow("four-triggered") << "four-triggered" << QStringList() << 0 << true
                                    << QList<int>{d, d + 100, d + 200, d + 300};
    // The default trigger reads register 0101 of the simulated Modbus slave; the default
    // layout reads its value: 16 bits from offset 3.
    QTest::newRow("custom") << "custom" << QStringList() << 0 << false << QList<int>{d};
}

// Runs one protocol for three periods against a sensor with a fixed distance. As the distance does
// not change, the last reading and the statistics of each channel can be compared exactly; what
// depends on timing is checked by bounds.
void TstCli::distance_protocols() {
    QFETCH(QString, protocol);
    QFETCH(QStringList, extra);
    QFETCH(int, sim_auto);
    QFETCH(bool, four_channel);
    QFETCH(QList<int>, values);
    sim::SimConfig config;
    config.fixed_distance = values.first();
    config.four_channel = four_channel;
    config.auto_period_ms = 100;
    // Each frame leaves in one write: a late wake-up of the simulator's thread on a loaded
    // machine cannot cut a ten-byte frame in two at the quiet gap.
    config.paced_output = false;
    // In rows with 0 the simulator's own default stays, and the readings come from the commands
    // the protocol sends.
    if (sim_auto == 1)
        config.auto_transmit = sim::AutoTransmit::Distance;
    if (sim_auto == 2)
        config.auto_transmit = sim::AutoTransmit::FourDistance;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    const Outcome o = run(QStringList{"distance", "--port", port, "--protocol", protocol,
                                      "--period", "150", "--count", "3", "--json"} +
                          extra);
    QCOMPARE(o.status, 0);
    // The last reading must hold the values of all channels in order, so a swapped or absent
    // channel fails here before any statistics are looked at.
    const QJsonObject reading = o.last(port, QStringLiteral("reading"));
    QJsonArray expected;
    for (int v : values)
        expected.append(v);
    QCOMPARE(reading.value(QStringLiteral("values")).toArray(), expected);
    const QJsonObject summary = o.last(port, QStringLiteral("summary"));
    QCOMPARE(summary.value(QStringLiteral("ok")).toBool(), true);
    // A protocol that sends counts its commands; one reply lost on a loaded machine is
    // reported as missing, never as a wrong value.
    const int readings = summary.value(QStringLiteral("readings")).toInt();
    // Together with the next check this admits two results: three readings and none missing, or
    // two readings and one missing.
    QVERIFY(readings >= 2);
    QCOMPARE(readings + summary.value(QStringLiteral("missing")).toInt(), 3);
    const QJsonArray channels = summary.value(QStringLiteral("channels")).toArray();
    QCOMPARE(channels.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        const QJsonObject c = channels.at(i).toObject();
        // With a distance that stands still, the smallest and the largest reading are both the set
        // value and the spread is exactly 0; one misread frame would move at least one of the
        // three.
        QCOMPARE(c.value(QStringLiteral("min")).toInt(), values.at(i));
        QCOMPARE(c.value(QStringLiteral("max")).toInt(), values.at(i));
        QCOMPARE(c.value(QStringLiteral("stddev")).toDouble(), 0.0);
        // Each channel's figures come from the trend window's statistics function.
        const int missing = summary.value(QStringLiteral("missing")).toInt();
        QCOMPARE(c.value(QStringLiteral("readings")).toInt(), readings);
        QCOMPARE(c.value(QStringLiteral("missing")).toInt(), missing);
        // The share is rounded to four decimals. With 2 readings and 1 missing, 10000 / 3 is
        // 3333.33, rounded to 3333, which gives 0.3333; with none missing it is 0.
        QCOMPARE(c.value(QStringLiteral("missing_share")).toDouble(),
                 std::round(10000.0 * missing / (readings + missing)) / 10000);
        // The rate depends on how fast the machine runs, so it only has to be positive.
        QVERIFY(c.value(QStringLiteral("rate")).toDouble() > 0);
    }
}

// As on the page, the Modbus monitor reads the distance register itself only with the trigger
// box ticked (a trigger command given); without it, it listens to someone else's requests.
// The simulated slave answers every read, so a command that asked would have readings.
void TstCli::modbus_monitor_without_trigger_only_listens() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    // The empty --trigger takes the command away. The run is limited by --seconds, since a count
    // of readings would not be reached when none arrive.
    const Outcome o = run({"distance", "--port", port, "--protocol", "modbus", "--trigger", "",
                           "--period", "100", "--seconds", "1", "--json"});
    // A run without a single reading counts as failed, even though no request went unanswered.
    QCOMPARE(o.status, 1);
    const QJsonObject summary = o.last(port, QStringLiteral("summary"));
    QCOMPARE(summary.value(QStringLiteral("readings")).toInt(), 0);
    QCOMPARE(summary.value(QStringLiteral("missing")).toInt(), 0);  // nothing was asked
    QCOMPARE(summary.value(QStringLiteral("error")).toString(), QStringLiteral("no reading"));
}

void TstCli::two_ports_one_silent() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    auto good = start_sim(config);
    // The second argument makes this sensor silent: its port exists and opens, but no answer
    // comes.
    auto silent = start_sim(config, true);
    const QString a = good->slave_path();
    const QString b = silent->slave_path();
    const Outcome o = run({"distance", "--port", a, "--port", b, "--protocol", "triggered",
                           "--period", "100", "--count", "5", "--json"});
    // One failed port is enough for status 1, although the other port finishes its five periods.
    QCOMPARE(o.status, 1);
    // Both ports write into one stream, so each object has to parse by itself and name the port it
    // belongs to. The closing "done" object is exempt, because it sums up the whole run.
    for (const QJsonObject& obj : o.objects()) {
        const QString event = obj.value(QStringLiteral("event")).toString();
        QVERIFY2(event != QLatin1String("NOT JSON"), o.out.constData());
        if (event != QLatin1String("done")) {
            const QString port = obj.value(QStringLiteral("port")).toString();
            QVERIFY2(port == a || port == b, qPrintable(port));
        }
    }
    const QJsonObject ok = o.last(a, QStringLiteral("summary"));
    QCOMPARE(ok.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(
        ok.value(QStringLiteral("readings")).toInt() + ok.value(QStringLiteral("missing")).toInt(),
        5);
    // One lost reply is allowed for a loaded machine: 5 readings with none missing pass, and so do
    // 4 with 1 missing, but not 3 with 2.
    QVERIFY(ok.value(QStringLiteral("readings")).toInt() >= 4);
    const QJsonObject failed = o.last(b, QStringLiteral("summary"));
    QCOMPARE(failed.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(failed.value(QStringLiteral("readings")).toInt(), 0);
    // The triggered protocol asks once a period, so five unanswered commands make 5 missing and a
    // loss of 100 percent.
    QCOMPARE(failed.value(QStringLiteral("missing")).toInt(), 5);
    QCOMPARE(failed.value(QStringLiteral("loss_percent")).toDouble(), 100.0);
    QCOMPARE(failed.value(QStringLiteral("error")).toString(), QStringLiteral("no reading"));
    // Looked up with an empty port name, as this object belongs to no port. Its list must name the
    // silent port alone.
    const QJsonObject done = o.last(QString(), QStringLiteral("done"));
    QCOMPARE(done.value(QStringLiteral("failed")).toArray(), QJsonArray{b});
    // Without a terminal the progress is plain lines that name their port.
    for (const QByteArray& line : o.err.split('\n'))
        if (!line.isEmpty())
            QVERIFY2(line.startsWith(a.toUtf8() + ": ") || line.startsWith(b.toUtf8() + ": "),
                     line.constData());
}

void TstCli::modbus_read_and_write() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();

    // A model file, as the register page reads it; the row with a bad number is never read.
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("__T__.inf"));
    {
        // The block closes the file at its end, so the text is on disk before the command opens
        // it.
        QFile f(model);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Three rows: register 100 marked read-only, a row whose register number is XYZ, and
        // register 201 marked read and write. The two marks are the Chinese words the model file
        // uses.
        f.write(
            "[General]\ncol=3\nrow=3\nreg0rw=只读\nreg0value=100\nreg0name=dist\n"
            "reg1rw=读写\nreg1value=XYZ\nreg1name=bad\nreg2rw=读写\nreg2value=201\n"
            "reg2name=baud\n");
    }
    Outcome o = run({"modbus", "read", "--port", port, "--model", model});
    QCOMPARE(o.status, 0);
    // A table a person reads: every line starts with the port.
    const QList<QByteArray> lines = o.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    for (const QByteArray& line : lines)
        QVERIFY2(line.startsWith(port.toUtf8()), line.constData());
    // Register 100 holds the distance, so the simulator's 1500 must stand in the same line as the
    // name the model file gives it.
    QVERIFY2(lines.at(0).contains("register") && lines.at(0).contains("1500") &&
                 lines.at(0).contains("dist"),
             lines.at(0).constData());

    // Register numbers are hexadecimal on the command line: 200 here is 0x200, the key looked up
    // in the simulator below.
    o = run({"modbus", "write", "--port", port, "--register", "200", "--value", "7", "--json"});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.last(port, QStringLiteral("written")).value(QStringLiteral("value")).toInt(), 7);
    const QJsonObject result = o.last(port, QStringLiteral("result"));
    QCOMPARE(result.value(QStringLiteral("read_back")).toInt(), 7);
    // The two checks above rest on what the command reports; this one asks the simulator what it
    // really stored.
    QCOMPARE(sensor->stats().registers.at(0x200), 7);

    // Register 0100 is read-only: the sensor refuses the write, never echoes it.
    o = run({"modbus", "write", "--port", port, "--register", "100", "--value", "1", "--timeout",
             "100", "--tries", "3", "--json"});
    QCOMPARE(o.status, 1);
    QVERIFY(o.last(port, QStringLiteral("result"))
                .value(QStringLiteral("error"))
                .toString()
                .contains(QStringLiteral("not echoed after 3 attempts")));
}

// The commands share one simulator, so a setting made by one is still there for the next. Where a
// command changes the sensor, its report is checked against the simulator or by a second command.
void TstCli::version_info_switch_frequency() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    Outcome o = run({"version", "--port", port, "--json"});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.last(port, QStringLiteral("version")).value(QStringLiteral("version")).toString(),
             QStringLiteral("V1.0.0"));

    o = run({"info", "--port", port, "--json"});
    QCOMPARE(o.status, 0);
    // The model is reported without its padding. In the 16 bytes checked next, 41 30 32 are the
    // characters A02 and the other thirteen are zero.
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("model")).toString(),
             QStringLiteral("A02"));
    // The sensor's 16 bytes, padding and all, for a script; a person reads the model alone.
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("model_hex")).toString(),
             QStringLiteral("41303200000000000000000000000000"));
    // The same command without --json gives the line for a person; zero bytes left in the model
    // would show up there as \x00.
    o = run({"info", "--port", port});
    QCOMPARE(o.status, 0);
    QVERIFY2(o.out.contains("Model: A02  HW Ver: HW1.0  SW Ver: V1.0.0  "), o.out.constData());
    QVERIFY2(!o.out.contains("\\x00"), o.out.constData());
    // Every value with its caption and unit.
    QVERIFY2(QRegularExpression(QStringLiteral("TEMP: -?\\d+\\.\\d℃  FiltVal: \\d+ mm  RealVal: \\d+ mm"))
                 .match(QString::fromUtf8(o.out))
                 .hasMatch(),
             o.out.constData());

    // The status text follows --lang even in JSON, so it is compared in Chinese, while the stored
    // threshold is the same in either language.
    o = run({"switch", "--port", port, "--threshold", "1234", "--lang", "zh", "--json"});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("status")).toString(),
             QStringLiteral("门限值设置成功"));
    QCOMPARE(sensor->stats().threshold, 1234);

    o = run({"switch", "--port", port, "--polarity", "negative"});
    QCOMPARE(o.status, 0);
    // The simulator keeps negative polarity as 0.
    QCOMPARE(sensor->stats().polarity, 0);

    o = run({"frequency", "divider", "20", "--port", port, "--json"});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("frequency")).toString(),
             QStringLiteral("2.4M"));
    // Asking again shows that the sensor kept the divider: the first 2.4M could be no more than
    // the answer to the command that set it.
    o = run({"frequency", "query", "--port", port, "--json"});
    QCOMPARE(o.status, 0);
    QCOMPARE(o.last(port, QStringLiteral("result")).value(QStringLiteral("frequency")).toString(),
             QStringLiteral("2.4M"));
}

void TstCli::wave_writes_csv() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QString pattern = dir.filePath(QStringLiteral("w-{port}.csv"));
    const Outcome o = run({"wave", "--port", port, "--output", pattern, "--json"});
    QCOMPARE(o.status, 0);
    // For /dev/pts/3, mid(5) drops "/dev/" and leaves pts/3; the slash becomes an underscore and
    // the file is w-pts_3.csv.
    const QString file =
        o.last(port, QStringLiteral("result")).value(QStringLiteral("file")).toString();
    // The port's path without /dev/, its folders joined by '_': two ports of one base name
    // (/dev/pts/3, /tmp/link/3) never share a file.
    QCOMPARE(file, dir.filePath(QStringLiteral("w-%1.csv").arg(port.mid(5).replace('/', '_'))));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QVERIFY(lines.contains("sample,value"));
    const int samples =
        o.last(port, QStringLiteral("result")).value(QStringLiteral("samples")).toInt();
    QVERIFY(samples > 0);
    // Samples are numbered from 0, so the row that lies `samples` lines below the heading is the
    // last one: with 100 samples it starts with "99,". This catches a file cut short as well as
    // one whose count disagrees with the report.
    QVERIFY(lines.at(lines.indexOf("sample,value") + samples)
                .startsWith(QByteArray::number(samples - 1) + ','));

    // A disk that fills up during the write (Qt's own save file once said "ok" here and left
    // an empty file): exit 1, the reason, and the earlier file as it was.
    struct FullDisk : whole_file::FileCalls {
        ssize_t write(int fd, const char* data, size_t size) const override {
            // The first call really writes half of the bytes, and the calls after it fail with
            // ENOSPC. The disk thus fills up in the middle of the file, with part of the new
            // content already written.
            if (!wrote_) {
                wrote_ = true;
                return FileCalls::write(fd, data, size / 2);
            }
            errno = ENOSPC;
            return -1;
        }
        // Mutable because write() is const in the interface it overrides.
        mutable bool wrote_ = false;
    } full;
    // The earlier readAll() left the position at the end; reopening starts again from the first
    // byte.
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const Outcome failed = run({"wave", "--port", port, "--output", pattern, "--json"}, &full);
    QCOMPARE(failed.status, 1);
    const QString error =
        failed.last(port, QStringLiteral("result")).value(QStringLiteral("error")).toString();
    QVERIFY2(
        error == QStringLiteral("cannot write %1: No space left on device (writing)").arg(file),
        qPrintable(error));
    // The result may leave out "ok" or set it to false; both count as a failure reported.
    QVERIFY(failed.last(port, QStringLiteral("result")).value(QStringLiteral("ok")).isUndefined() ||
            !failed.last(port, QStringLiteral("result")).value(QStringLiteral("ok")).toBool());
    // Opened by its path again, so that a file put in place of the earlier one would be noticed.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // A device at the path is refused and stays the device.
    const Outcome device = run({"wave", "--port", port, "--output", "/dev/null", "--json"});
    QCOMPARE(device.status, 1);
    // The message has to say what stands at the path, so a user can tell this refusal from a full
    // disk or missing rights.
    QVERIFY2(device.out.contains("not a regular file (a character device)"),
             device.out.constData());
}

void TstCli::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // in standard error (usage) or output (a port)
    // Rows with status 2 are mistakes in the command line itself; rows with status 1 fail on
    // something looked up outside it, such as a port or an image. The port "x" in many rows is a
    // mere placeholder: the expected message is about another argument, so that one has to be
    // reported instead of the port.
    QTest::newRow("no command") << QStringList() << 2 << "no command given";
    QTest::newRow("unknown command") << QStringList{"measure"} << 2 << "unknown command 'measure'";
    QTest::newRow("unknown option") << QStringList{"distance", "--port", "x", "--speed", "1"} << 2
                                    << "unknown option --speed for 'distance'";
    QTest::newRow("no port") << QStringList{"version"} << 2 << "'version' needs --port";
    // Messages are matched as a part of the output, so the start of the list of protocols is
    // enough and later names may change.
    QTest::newRow("bad protocol") << QStringList{"distance", "--port", "x", "--protocol", "ff"} << 2
                                  << "--protocol: one of auto|triggered";
    QTest::newRow("bad trigger") << QStringList{"distance", "--port", "x", "--trigger", "0G"} << 2
                                 << "--trigger: '0G' is not hexadecimal";
    QTest::newRow("bad trigger, in Chinese")
        << QStringList{"distance", "--port", "x", "--trigger", "0G", "--lang", "zh"} << 2
        << "请输入16进制值";
    // The value begins with a dash and must still be taken as the value of --threshold, not as
    // another option.
    QTest::newRow("bad threshold") << QStringList{"switch", "--port", "x", "--threshold", "-5"} << 2
                                   << "Threshold must be a whole number from 0 to 65535";
    // 70000 lies above 65535, the largest 16-bit value. The lower limit of -32768 lets the same
    // register be given as a signed number.
    QTest::newRow("bad value") << QStringList{"modbus",     "write", "--port",  "x",
                                              "--register", "200",   "--value", "70000"}
                               << 2 << "value -32768 ~ 65535";
    QTest::newRow("bad parity") << QStringList{"version", "--port", "x", "--parity", "mark"} << 2
                                << "--parity: none, odd or even";
    QTest::newRow("unknown port") << QStringList{"version", "--port", "/dev/no-such-tty"} << 1
                                  << "unknown port: /dev/no-such-tty does not exist";
    // No shell expands the pattern here: the command gets the asterisk itself, finds no match and
    // says so in words of its own.
    QTest::newRow("no glob match") << QStringList{"version", "--port", "/dev/no-such-tty*"} << 1
                                   << "no port matches /dev/no-such-tty*";
    QTest::newRow("missing image") << QStringList{"upgrade", "/no/such.bin", "--port", "x"} << 1
                                   << "cannot read the image /no/such.bin: no such file";
    QTest::newRow("empty port") << QStringList{"version", "--port", ""} << 2
                                << "--port: the port name is empty";
    QTest::newRow("relative port path") << QStringList{"version", "--port", "./no-such-link"} << 1
                                        << "unknown port: ./no-such-link does not exist";
    QTest::newRow("empty image name")
        << QStringList{"upgrade", "", "--port", "x"} << 2 << "the IMAGE file name is empty";
    QTest::newRow("image is a folder") << QStringList{"upgrade", "/tmp", "--port", "x"} << 1
                                       << "cannot read the image /tmp: a folder, not a file";
    QTest::newRow("image is /dev/null") << QStringList{"upgrade", "/dev/null", "--port", "x"} << 1
                                        << "cannot read the image /dev/null: a device";
    // Reading this device would not come to an end, so it has to be refused by its kind before its
    // content is read.
    QTest::newRow("image is /dev/zero") << QStringList{"upgrade", "/dev/zero", "--port", "x"} << 1
                                        << "cannot read the image /dev/zero: a device";
    const QString fifo = state_.filePath(QStringLiteral("image.fifo"));
    // Opening a FIFO to read blocks until someone writes, so the command must recognise it first.
    // mkfifo() fails on a name that exists, hence the test before it.
    if (!QFileInfo::exists(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        qFatal("mkfifo failed");
    QTest::newRow("image is a FIFO")
        << QStringList{"upgrade", fifo, "--port", "x"} << 1 << "a pipe (FIFO), not a regular file";
}

void TstCli::refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const Outcome o = run(args);
    QCOMPARE(o.status, status);
    // Usage errors go to standard error, while a failed port or image is a result and goes to
    // standard output.
    const QByteArray where = status == 2 ? o.err : o.out;
    QVERIFY2(where.contains(message.toUtf8()), (o.out + o.err).constData());
    // After a usage error standard output stays empty, so a script that reads it does not take the
    // message for a result.
    if (status == 2)
        QVERIFY(o.out.isEmpty());
}

// Takes a port through the ways it can fail before a command gets an answer: an empty image, a
// setting the platform refuses, and a device held by someone else, under its own name and through
// a link.
void TstCli::busy_port() {
    auto sensor = start_sim();
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    {
        // Opening for writing creates the file; nothing is written, so it has 0 bytes.
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // An empty image: every port fails, nothing is sent.
    Outcome o = run({"upgrade", empty, "--port", port});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.out.startsWith(port.toUtf8()) && o.out.contains("is empty"), o.out.constData());
    // The simulator's count proves that the image was refused before a single request went out.
    QCOMPARE(sensor->stats().requests, 0);

    // One stop bit and a half: as in the window, the platform refuses it, in the language
    // chosen.
    o = run({"version", "--port", port, "--stop-bits", "1.5"});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.out.contains("this platform does not support 1.5 stop bits"), o.out.constData());
    o = run({"version", "--port", port, "--stop-bits", "1.5", "--lang", "zh"});
    QVERIFY2(o.out.contains("此平台不支持1.5位停止位"), o.out.constData());

    // Another program holds the port.
    QSerialPort holder(port);
    // QSerialPort opens a device for exclusive use, which is what the command then runs into.
    QVERIFY(holder.open(QIODevice::ReadWrite));
    o = run({"version", "--port", port, "--json"});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.last(port, QStringLiteral("error"))
                 .value(QStringLiteral("error"))
                 .toString()
                 .contains(QStringLiteral("the port is in use by another program")),
             o.out.constData());
    // The port must be free again, or the run started below could not take it.
    holder.close();

    // The same device by another name (as /dev/serial/by-id/ names adapters) is the same
    // device: busy while another user holds it, whoever runs the command.
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("by-id-sensor"));
    // The link has another path but leads to the same device, so a check that compared names alone
    // would miss the holder.
    QVERIFY(QFile::link(port, link));
    CliEnvironment env;
    QByteArray first_out;
    env.streams.out = [&first_out](const QByteArray& b) { first_out += b; };
    env.streams.err = [](const QByteArray&) {};
    // A long query holds the port (the sensor stays silent meanwhile).
    sensor->set_silent(true);
    PortRunOptions held;
    held.settings.name = port;
    UpgradeSettings query;
    query.query = true;
    query.port = port;
    // The settings are captured by value, so the function that makes the job does not depend on
    // the local variable.
    auto holding = std::make_unique<PortRun>(held, [query](JobContext& context) {
        return std::make_unique<UpgradeJob>(query, context);
    });
    holding->start();
    // The silent sensor keeps the query waiting. Were it already over, the port would be free and
    // the refusal below would prove nothing.
    QVERIFY(!holding->done());
    o = run({"version", "--port", link, "--json"});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.last(link, QStringLiteral("error"))
                 .value(QStringLiteral("error"))
                 .toString()
                 .contains(QStringLiteral("the port is in use by another program")),
             o.out.constData());
    // Destroying the run gives the port back. The same link must work afterwards, which shows that
    // the holder was the reason for the refusal and not the link.
    holding.reset();
    sensor->set_silent(false);
    o = run({"version", "--port", link});
    QVERIFY2(o.status == 0, o.out.constData());
}

void TstCli::output_write_errors_data() {
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent");  // whether the command ran on the port
    // /dev/full accepts being opened and fails on writing with "no space left", so the error
    // appears when the command has something to print, after it has talked to the sensor.
    QTest::newRow("a full disk") << ">/dev/full"
                                 << "cannot write to standard output" << true;
    // The shell closes descriptor 1 before the program starts, so this can be noticed before the
    // port is used.
    QTest::newRow("a closed standard output") << ">&-"
                                              << "standard output is closed" << false;
}

// Needs the real program in a process of its own: the other tests capture the output inside this
// process, where there is no standard output to redirect.
void TstCli::output_write_errors() {
    QFETCH(QString, redirection);
    QFETCH(QString, message);
    QFETCH(bool, sent);
    auto sensor = start_sim();
    // The program is expected one folder above the test binary.
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../sensor-cli");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QProcess cli;
    // The program and the port are passed as $0 and $1, so their paths need no quoting inside the
    // script. With exec the program replaces the shell, and the exit status read below is its own.
    cli.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"),
               QStringLiteral("exec \"$0\" version --port \"$1\" %1").arg(redirection), program,
               sensor->slave_path()});
    QVERIFY(cli.waitForFinished(60000));
    // A program ended by a signal would show up here, before its exit code is compared.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
    // Compares two truth values: with a full disk the sensor must have been asked, with a closed
    // output it must not.
    QCOMPARE(sensor->stats().requests > 0, sent);
}

void TstCli::unanswered_requests_named_data() {
    QTest::addColumn<QString>("fault");
    // Hexadecimal, as on the command line. 100 exists in the simulator, so the first two rows
    // depend on the fault; 300 does not, so the last row needs none.
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("a silent sensor") << "silent"
                                     << "100"
                                     << "no reply"
                                     << "100  no reply within";
    QTest::newRow("a reply behind noise bytes") << "noise"
                                                << "100"
                                                << "bad check"
                                                << "100  a reply that failed its check: ";
    QTest::newRow("an exception reply") << ""
                                        << "300"
                                        << "exception"
                                        << "300  Modbus exception 2 (Illegal Data Address)";
}

// Runs the same failing read twice, first for the text a person sees and then with --json for the
// short error name a script sees. The sensor keeps its fault, so both runs meet the same failure.
void TstCli::unanswered_requests_named() {
    QFETCH(QString, fault);
    QFETCH(QString, reg);
    QFETCH(QString, error);
    QFETCH(QString, text);
    auto sensor = start_sim(sim::SimConfig(), fault == QLatin1String("silent"));
    if (fault == QLatin1String("noise")) {
        sim::SimFaults faults;
        // Three stray bytes come with the reply, so something does arrive but cannot pass as a
        // valid frame.
        faults.noise_bytes = 3;
        sensor->set_faults(faults);
    }
    const QString port = sensor->slave_path();
    Outcome o = run({"modbus", "read", "--port", port, "--registers", reg, "--timeout", "300"});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.out.contains(text.toUtf8()), o.out.constData());
    o = run({"modbus", "read", "--port", port, "--registers", reg, "--timeout", "300", "--json"});
    const QJsonObject missing = o.last(port, QStringLiteral("missing"));
    QCOMPARE(missing.value(QStringLiteral("error")).toString(), error);
    // At three characters a byte, 21 stands for the plain reply to a one-register read: address,
    // function, count, two data and two CRC bytes. More than that means the noise is shown too.
    if (error == QLatin1String("bad check"))
        QVERIFY(missing.value(QStringLiteral("bytes")).toString().size() > 3 * 7);
    // Modbus code 2 is Illegal Data Address, the same number the text form spells out.
    if (error == QLatin1String("exception"))
        QCOMPARE(missing.value(QStringLiteral("exception")).toInt(), 2);
}

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
