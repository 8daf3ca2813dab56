// sensor-cli as a process among others: a real Ctrl+C or SIGTERM sent to the running command
// against a simulated sensor on a pseudo-terminal, and the pace of its progress on a standard
// error that is not a terminal (with an injected clock).
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "cli/cli_app.h"
#include "cli/cli_output.h"
#include "sim/sim_pty.h"
#include "support/cli_run.h"
#include "support/pure/test_image.h"
#include "support/ser2net_server.h"

using cli_test::start_sim;

namespace {

QString cli_program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../sensor-cli");
}

// The line of `port` whose event is `kind`: its JSON object, or for the text form the fields
// "event" and "text".
QJsonObject result_line(const QByteArray& out, bool json, const QString& kind) {
    QJsonObject found;
    for (const QByteArray& line : out.split('\n')) {
        if (json) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() == kind)
                found = o;
            continue;
        }
        // "PORT  KIND      TEXT"
        const QString text = QString::fromUtf8(line);
        const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 3 && parts.at(1) == kind)
            found = QJsonObject{{QStringLiteral("event"), kind},
                                {QStringLiteral("text"), text.mid(text.indexOf(parts.at(2)))}};
    }
    return found;
}

}  // namespace

class TstCliProcess : public QObject {
    Q_OBJECT
  private slots:
    void interrupted_by_a_signal_data();
    void interrupted_by_a_signal();
    void progress_on_a_redirected_standard_error_data();
    void progress_on_a_redirected_standard_error();
    void interrupted_while_a_network_port_connects();
};

void TstCliProcess::interrupted_by_a_signal_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<QByteArray>("at_work");  // what the command prints once it is at work
    QTest::addColumn<QString>("kind");        // the event of its last line about the port
    QTest::addColumn<bool>("json");
    QTest::newRow("distance, Ctrl+C")
        << QStringList{"distance", "--protocol", "triggered", "--period",
                       "50",       "--count",    "1000000"}
        << SIGINT << QByteArray("reading") << "summary" << false;
    QTest::newRow("search, SIGTERM")
        << QStringList{"scan", "--bauds", "9600,19200", "--timeout", "100", "--json"} << SIGTERM
        << QByteArray("1 found") << "result" << true;
    QTest::newRow("modbus write, SIGTERM")
        << QStringList{"modbus",    "write", "--register", "0200",   "--value",   "1",
                       "--address", "9",     "--tries",    "100000", "--timeout", "100"}
        << SIGTERM << QByteArray("writing") << "result" << false;
    // The transfer runs at 57600: about 3 s for the image's 16 packets, and the signal comes
    // once two have arrived.
    QTest::newRow("upgrade, Ctrl+C")
        << QStringList{"upgrade", "{image}", "--speed", "57600", "--packet-size", "1024", "--json"}
        << SIGINT << QByteArray("57600") << "result" << true;
}

// Every port stops as the window's stop button stops it and says so; the exit status is 130;
// the port is left closed for the next program; an interrupted upgrade resumes.
void TstCliProcess::interrupted_by_a_signal() {
    QFETCH(QStringList, args);
    QFETCH(int, signal_number);
    QFETCH(QByteArray, at_work);
    QFETCH(QString, kind);
    QFETCH(bool, json);
    sim::SimConfig config;
    config.pace_input = true;
    auto sensor = start_sim(config);
    const QString port = sensor->slave_path();
    QTemporaryDir dir;
    const QByteArray image = image_of(16 * 1024);
    const QString image_path = dir.filePath(QStringLiteral("fw.bin"));
    {
        QFile f(image_path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
    }
    args.replaceInStrings(QStringLiteral("{image}"), image_path);
    args << QStringLiteral("--port") << port;

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.path());
    cli.setProcessEnvironment(environment);
    QVERIFY2(QFileInfo(cli_program()).isExecutable(), qPrintable(cli_program()));
    cli.start(cli_program(), args);
    QVERIFY(cli.waitForStarted(10000));
    QByteArray out;
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(at_work) && !err.contains(at_work) && waited.elapsed() < 30000 &&
           cli.state() == QProcess::Running) {
        cli.waitForReadyRead(200);
        out += cli.readAllStandardOutput();
        err += cli.readAllStandardError();
    }
    QVERIFY2(cli.state() == QProcess::Running, out + err);
    QVERIFY2(out.contains(at_work) || err.contains(at_work), out + err);
    if (args.first() == QLatin1String("upgrade"))
        QTRY_VERIFY_WITH_TIMEOUT(sensor->stats().packets_received >= 2, 20000);
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), signal_number), 0);
    QVERIFY2(cli.waitForFinished(20000), out + err);
    out += cli.readAllStandardOutput();
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == kInterruptedStatus, out + err);

    const QJsonObject result = result_line(out, json, kind);
    QVERIFY2(!result.isEmpty(), out.constData());
    if (json) {
        QCOMPARE(result.value(QStringLiteral("interrupted")).toBool(), true);
        QCOMPARE(result.value(QStringLiteral("ok")).toBool(true), false);
        QCOMPARE(result.value(QStringLiteral("port")).toString(), port);
    } else {
        QVERIFY2(result.value(QStringLiteral("text"))
                     .toString()
                     .startsWith(QLatin1String("interrupted")),
                 out.constData());
    }
    // Nothing was left holding the port.
    QSerialPort after(port);
    QVERIFY(after.open(QIODevice::ReadWrite));
    after.close();

    if (args.first() == QLatin1String("upgrade")) {
        // Stopped part way, and the next run goes on to the whole image.
        QVERIFY(!sensor->stats().image_complete);
        QVERIFY(sensor->stats().packets_received > 0);
        QProcess resume;
        resume.setProcessEnvironment(environment);
        resume.start(cli_program(), args << QStringLiteral("--resume"));
        QVERIFY(resume.waitForFinished(120000));
        const QByteArray resumed = resume.readAllStandardOutput();
        QVERIFY2(resume.exitCode() == 0, resumed + resume.readAllStandardError());
        QVERIFY(sensor->stats().image_complete);
        QCOMPARE(sensor->stats().image_sha256, sha(image));
    }
}

void TstCliProcess::progress_on_a_redirected_standard_error_data() {
    // Each step: "SECONDS PORT TEXT"; the lines that standard error gets.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("a line a second")
        << QStringList{"0.0 A 1", "0.3 A 2", "0.99 A 3", "1.0 A 4", "1.5 A 5", "2.2 A 6"}
        << QStringList{"A: 1", "A: 4", "A: 6"};
    QTest::newRow("each port its own second")
        << QStringList{"0.0 A 1", "0.1 B 1", "0.5 A 2", "1.05 B 2", "1.1 A 3", "1.15 B 3"}
        << QStringList{"A: 1", "B: 1", "A: 3", "B: 3"};
    QTest::newRow("500 readings a second for 3 s") << [] {
        QStringList s;
        for (int i = 0; i < 1500; ++i)
            s << QStringLiteral("%1 A %2").arg((i * 2) / 1000.0).arg(i);
        return s;
    }() << QStringList{"A: 0", "A: 500", "A: 1000", "A: 1499"};
}

void TstCliProcess::progress_on_a_redirected_standard_error() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, written);
    QByteArray err;
    double now = 0.0;
    CliStreams streams;
    streams.out = [](const QByteArray&) {};
    streams.err = [&err](const QByteArray& b) { err += b; };
    streams.err_is_terminal = false;
    CliOutput output(streams, false, [&now] { return now; });
    output.set_ports({QStringLiteral("A"), QStringLiteral("B")});
    for (const QString& step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        now = parts.at(0).toDouble();
        output.progress(parts.at(1), parts.at(2));
    }
    // The port's end brings the line that was held back, once.
    output.end_progress(QStringLiteral("A"));
    output.end_progress(QStringLiteral("A"));
    output.end_progress(QStringLiteral("B"));
    // A warning is never held back.
    output.warning(QStringLiteral("A"), QStringLiteral("kept"));
    written << QStringLiteral("A: kept");
    QCOMPARE(QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts), written);
}

QTEST_GUILESS_MAIN(TstCliProcess)
// Ctrl+C while a network port is still connecting (a server whose connections are never
// answered): the command ends as interrupted, not as a connection that timed out.
void TstCliProcess::interrupted_while_a_network_port_connects() {
    SilentListener unanswered(true);
    QVERIFY(unanswered.port() != 0);
    const QString port = QStringLiteral("tcp://127.0.0.1:%1").arg(unanswered.port());
    QTemporaryDir dir;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.path());
    cli.setProcessEnvironment(environment);
    cli.start(cli_program(), {"version", "--port", port, "--json"});
    QVERIFY(cli.waitForStarted(10000));
    QThread::msleep(500);  // well inside the connect time-out of 3 s
    QCOMPARE(::kill(static_cast<pid_t>(cli.processId()), SIGINT), 0);
    QVERIFY(cli.waitForFinished(20000));
    const QByteArray out = cli.readAllStandardOutput();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == kInterruptedStatus, out);
    const QJsonObject result = result_line(out, true, QStringLiteral("result"));
    QVERIFY2(result.value(QStringLiteral("interrupted")).toBool(), out.constData());
    QVERIFY2(
        result.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("interrupted")),
        out.constData());
    QVERIFY2(!out.contains("timed out"), out.constData());
}

#include "tst_cli_process.moc"
