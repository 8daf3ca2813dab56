// The programs' command lines as a user meets them: the option tables and what is made of them
// (help, man page, bash completion, each printed default equal to the constant the code uses),
// short options, --version, the CSV of `sensor-cli distance --csv`, and ports named by what
// the system knows of their adapters (through an injected port list).
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "app/port_box.h"
#include "app/window_options.h"
#include "cli/cli_app.h"
#include "cli/cli_commands.h"
#include "cli/distance_job.h"
#include "cli/modbus_job.h"
#include "cli/reading_csv.h"
#include "cli/upgrade_job.h"
#include "cli/wave_job.h"
#include "options/build_version.h"
#include "options/option_table.h"
#include "search/search_machine.h"
#include "sim/sim_options.h"
#include "support/cli_run.h"

using namespace cli_test;
using program_options::Program;

// Lets a Program travel in a QVariant, which QTest::addColumn<Program> and QFETCH below need. The
// macro specialises a Qt template, so it stands outside the anonymous namespace and before the
// first use.
Q_DECLARE_METATYPE(program_options::Program)

namespace {

// The tables that the help test and the groff test walk through. The two window programs come from
// one table function with a different argument, so a table added here is covered by both tests at
// once.
QList<Program> every_program() {
    return {cli_program(), sim::program(), window_options::table(window_options::Program::Window),
            window_options::table(window_options::Program::Demo)};
}

// The words bash offers after `words` (the last one being completed), with the program's
// completion script loaded.
QStringList complete(const Program& program, const QStringList& words) {
    // Holds the script and is also bash's working folder, so file name completion sees the script
    // itself: completion_offers_values() relies on that when "compl" becomes "completion". The
    // folder goes away on return, after bash has ended.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("completion"));
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(program_options::bash_completion(program).toUtf8()) < 0)
        qFatal("cannot write the completion script");
    // Closing flushes QFile's buffer; without it bash could source an empty or cut script.
    f.close();
    QStringList quoted;
    // The program's name takes index 0 of COMP_WORDS, as in a real shell. The quotes keep an empty
    // last word as an element of its own, which is how "nothing typed yet" is passed; a word must
    // not hold a single quote itself, since that would end the quoting.
    for (const QString& w : QStringList(program.name) + words)
        quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
    // The function's name follows from the program's: sensor-cli gives _sensor_cli. It has to
    // agree with the name the script defines, or bash finds no function to call.
    const QString fn =
        QLatin1Char('_') + QString(program.name).replace(QLatin1Char('-'), QLatin1Char('_'));
    QProcess bash;
    bash.setWorkingDirectory(dir.path());
    // Since index 0 is the program, the index of the word being completed equals words.size(): for
    // {"distance", "--protocol", ""} COMP_CWORD is 3, the empty word. The function leaves its
    // offers in COMPREPLY, which is printed one to a line.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source '%1' && COMP_WORDS=(%2) && COMP_CWORD=%3 && { %4; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"; }")
                    .arg(script, quoted.join(QLatin1Char(' ')))
                    .arg(words.size())
                    .arg(fn)});
    // The warning puts bash's own error text in the log, next to the comparison the caller then
    // makes on whatever was printed.
    if (!bash.waitForFinished(20000) || bash.exitCode() != 0)
        qWarning("bash: %s", bash.readAllStandardError().constData());
    // For an empty COMPREPLY printf still prints one line break; skipping empty parts turns that
    // into an empty list instead of a list with one empty word.
    QStringList out = QString::fromUtf8(bash.readAllStandardOutput())
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorting makes the order of offers in the script irrelevant. Lists compared with this result
    // must be sorted too, as option_words() does and as the literals in completion_offers_values()
    // are written.
    out.sort();
    return out;
}

// The exact words Tab should offer after a dash for these options, in the sorted order complete()
// returns.
QStringList option_words(const QList<program_options::Option>& options) {
    QStringList words;
    for (const program_options::Option& o : options) {
        words << QStringLiteral("--") + o.name;
        // An option without a short name contributes one word instead of two.
        if (!o.short_name.isNull())
            words << QStringLiteral("-%1").arg(o.short_name);
    }
    words.sort();
    return words;
}

// The option `name` of the command `command` of sensor-cli (empty: a port option).
program_options::Option cli_option(const QString& command, const QString& name) {
    // Takes the first command that matches and has the option. With an empty `command` each one
    // matches, so the search goes on until some command's list holds the name.
    for (const CliCommand& c : cli_commands())
        if (c.name() == command || command.isEmpty()) {
            const QList<program_options::Option> options =
                program_options::options_of(cli_program(), c.table);
            const program_options::Option* o = program_options::find(options, name);
            // Returned as a copy, because `o` points into `options`, which ends with this turn of
            // the loop.
            if (o)
                return *o;
        }
    // A misspelt row in the data table ends the whole run here; the return after it is there for
    // the compiler.
    qFatal("no option %s", qPrintable(name));
    return {};
}

// Builds a port as the system would describe a USB adapter. The USB ids and texts are the same for
// each one, so ports made here differ just by path, serial number and by-id link.
PortInfo adapter(const QString& path, const QString& serial, const QString& by_id = QString()) {
    PortInfo p;
    // "/dev/ttyUSB0" gives "ttyUSB0". Without a slash lastIndexOf() is -1 and mid(0) keeps the
    // whole path.
    p.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    p.path = path;
    p.serial_number = serial;
    p.by_id = by_id;
    p.vendor_id = 0x0403;
    p.product_id = 0x6001;
    p.manufacturer = QStringLiteral("FTDI");
    p.description = QStringLiteral("FT232R USB UART");
    return p;
}

// Runs the command line inside the test process with a port list of the test's choosing. The two
// stream callbacks append to `o` by reference, so `o` is declared before `env` and outlives it;
// the port list is captured by value.
Outcome run_with_ports(const QStringList& args, const QList<PortInfo>& ports) {
    Outcome o;
    CliEnvironment env;
    env.streams.out = [&o](const QByteArray& b) { o.out += b; };
    env.streams.err = [&o](const QByteArray& b) { o.err += b; };
    env.list_ports = [ports] { return ports; };
    o.status = run_cli(args, env);
    return o;
}

}  // namespace

// Qt Test calls the private slots in order of declaration, and a slot whose name ends in _data
// fills the rows for the test of the same name, which then runs once for each row.
class TstCliOptions : public QObject {
    Q_OBJECT
  private slots:
    // Runs before the first test, so state files looked up through XDG_STATE_HOME land in a
    // temporary folder and not in the user's own. Programs started later inherit the variable.
    void initTestCase() { qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit()); }
    void help_man_and_completion_show_every_option_data();
    void help_man_and_completion_show_every_option();
    void completion_offers_values();
    void man_pages_format_without_warnings();
    void printed_defaults_are_the_constants_data();
    void printed_defaults_are_the_constants();
    void short_options_read_as_long_ones_data();
    void short_options_read_as_long_ones();
    void version();
    void version_outside_git();
    void readings_to_csv_rows();
    void distance_writes_csv();
    void csv_that_cannot_be_written_data();
    void csv_that_cannot_be_written();
    void ports_by_name();
    void port_named_by_serial_or_by_id_data();
    void port_named_by_serial_or_by_id();
    void port_tooltip_names_the_adapter();

  private:
    QTemporaryDir state_;
};

// Each option of each program (and command): in the help, in the man page, and offered by Tab.
void TstCliOptions::help_man_and_completion_show_every_option_data() {
    QTest::addColumn<Program>("program");
    for (const Program& p : every_program())
        QTest::newRow(qPrintable(p.name)) << p;
}

// Compares three outputs with one option table: the help text, the man page and the completion. A
// program with commands is checked command by command, then for its command names and its own
// options; one without commands has a single list.
void TstCliOptions::help_man_and_completion_show_every_option() {
    QFETCH(Program, program);
    const QString man = program_options::man_page(program, QStringLiteral("1.0"), QString());
    // A QVERIFY2 or QCOMPARE that fails in this lambda returns from the lambda, not from the test:
    // the row is marked as failed and the loop over the commands goes on.
    const auto check = [&](const QString& help, const QList<program_options::Option>& options,
                           const QStringList& words) {
        for (const program_options::Option& o : options) {
            QVERIFY2(help.contains(program_options::option_label(o)), qPrintable(o.name));
            // The first line of the wrapped text is looked for, not the whole text, because the
            // help breaks long texts over several lines. The 25 has to match the wrapping in the
            // help, or the first line may end at another word.
            QVERIFY2(help.contains(
                         program_options::wrapped(o.help, 25).section(QLatin1Char('\n'), 0, 0)),
                     qPrintable(o.name));
            // In roff a plain hyphen and an option's dash differ, so each dash is escaped:
            // packet-size must appear as \fB\-\-packet\-size\fR.
            const QString roff_name =
                QStringLiteral("\\fB\\-\\-%1\\fR")
                    .arg(QString(o.name).replace(QLatin1Char('-'), QStringLiteral("\\-")));
            QVERIFY2(man.contains(roff_name), qPrintable(o.name));
            // Wrapping may put "(default" and its value on different lines, so runs of white space
            // are reduced to one space before the search. An option without a default has nothing
            // to find.
            if (!o.default_value.isEmpty()) {
                QVERIFY2(
                    QString(help)
                        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "))
                        .contains(QStringLiteral("(default %1)").arg(o.default_value)),
                    qPrintable(o.name));
            }
        }
        // Full equality, so an offer that is not in the table fails the test just as a missing one
        // does.
        QCOMPARE(complete(program, words), option_words(options));
    };
    // Without commands the options follow the program's name directly, so the dash is the first
    // word to complete.
    if (program.commands.isEmpty()) {
        check(program_options::help_text(program), program.options, {QStringLiteral("-")});
        return;
    }
    for (const program_options::Command& c : program.commands) {
        const QString help = program_options::command_help_text(program, c);
        // A command's help names options and values, not the window's boxes.
        QVERIFY2(!help.contains(QRegularExpression(QStringLiteral("\\bbox(es)?\\b"))),
                 qPrintable(help));
        // The closing quote is left out of the pattern, so the heading may continue after the
        // command's name.
        QVERIFY2(man.contains(QStringLiteral(".SS \"%1 %2").arg(program.name, c.name)),
                 qPrintable(c.name));
        // The command's name goes in front of the dash, so the script has to pick the option list
        // by the first word.
        check(help, program_options::options_of(program, c), {c.name, QStringLiteral("-")});
    }
    // The commands themselves, and the program's own options.
    QStringList names;
    for (const program_options::Command& c : program.commands)
        names << c.name;
    names.sort();
    // With nothing typed, the commands alone are offered; options appear once a dash is there, as
    // the next line checks.
    QCOMPARE(complete(program, {QString()}), names);
    QCOMPARE(complete(program, {QStringLiteral("-")}), option_words(program.options));
}

void TstCliOptions::completion_offers_values() {
    const Program cli = cli_program();
    // The word after an option that takes a choice is completed from that option's values. The
    // list is in sorted order because complete() sorts.
    QCOMPARE(complete(cli, {"distance", "--protocol", ""}),
             QStringList(
                 {"auto", "custom", "four-auto", "four-triggered", "modbus", "qxv", "triggered"}));
    QCOMPARE(complete(cli, {"modbus", ""}), QStringList({"read", "write"}));
    // The typed beginning narrows the offer: of the modes, "c" leaves one.
    QCOMPARE(complete(cli, {"wave", "--mode", "c"}), QStringList{"compressed"});
    // Whether this port exists depends on the machine, so the offer is compared with the file
    // system and not with a fixed answer.
    QCOMPARE(complete(cli, {"scan", "-p", "/dev/ttyS0"}).contains(QStringLiteral("/dev/ttyS0")),
             QFileInfo::exists(QStringLiteral("/dev/ttyS0")));
    // A file name: the files of the working folder (the script's own there).
    QCOMPARE(complete(cli, {"distance", "--csv", "compl"}), QStringList{"completion"});
    // A number to type: nothing is offered.
    QCOMPARE(complete(cli, {"scan", "--timeout", ""}), QStringList());
}

// groff reads every page without a warning (lintian runs the same check).
void TstCliOptions::man_pages_format_without_warnings() {
    for (const Program& p : every_program()) {
        QProcess groff;
        // -ww turns on all of groff's warnings and -z suppresses the formatted page, so what
        // arrives on standard error is complaints.
        groff.start(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z"});
        QVERIFY(groff.waitForStarted());
        groff.write(program_options::man_page(p, p.name + QStringLiteral(" 1.0"),
                                              QStringLiteral("2026-01-01"))
                        .toUtf8());
        // groff reads standard input to its end; without closing the channel it would wait for
        // more and waitForFinished() would time out.
        groff.closeWriteChannel();
        QVERIFY(groff.waitForFinished(30000));
        QCOMPARE(groff.exitCode(), 0);
        const QByteArray warnings = groff.readAllStandardError();
        // groff can warn and still exit with 0, so the exit code alone is not enough.
        QVERIFY2(warnings.isEmpty(), (p.name.toUtf8() + ": " + warnings).constData());
    }
}

// Each row names a command, an option and the text its default should have. That text is computed
// from the constants or from default-constructed settings, so changing a default in the code
// without changing the option table makes the row fail.
void TstCliOptions::printed_defaults_are_the_constants_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("constant");
    // Settings hold seconds while the options take milliseconds: 0.15 becomes "150". Rounding
    // matters because a product may fall just below a whole number, and cutting it off would give
    // one less.
    const auto ms = [](double seconds) { return QString::number(qRound(seconds * 1000)); };
    QTest::newRow("scan --timeout")
        << "scan"
        << "timeout" << QString::number(SearchOptions::kDefaultReplyTimeoutMs);
    // The default of --bauds is a list, so the expected text is built in the form the user would
    // type: speeds joined by commas, in the order the rules give them.
    QStringList speeds;
    for (int baud : search_rules::top_bar_speeds())
        speeds << QString::number(baud);
    QTest::newRow("scan --bauds") << "scan"
                                  << "bauds" << speeds.join(QLatin1Char(','));
    QTest::newRow("scan --listen") << "scan"
                                   << "listen" << ms(SearchOptions().listen_seconds);
    QTest::newRow("scan --addresses") << "scan"
                                      << "addresses"
                                      << QStringLiteral("%1-%2")
                                             .arg(SearchOptions().first_address)
                                             .arg(SearchOptions().last_address);
    QTest::newRow("distance --period") << "distance"
                                       << "period" << ms(DistanceSettings().cycle_seconds);
    QTest::newRow("distance --count")
        << "distance"
        << "count" << QString::number(DistanceJobSettings::kDefaultCount);
    QTest::newRow("distance --trigger") << "distance"
                                        << "trigger" << QString::fromLatin1(kDefaultTriggerCommand);
    QTest::newRow("modbus --timeout") << "modbus"
                                      << "timeout" << ms(ModbusSettings().timeout);
    QTest::newRow("modbus --tries") << "modbus"
                                    << "tries" << QString::number(ModbusSettings().tries);
    QTest::newRow("upgrade --address") << "upgrade"
                                       << "address" << QString::number(UpgradeSettings().address);
    QTest::newRow("upgrade --packet-size")
        << "upgrade"
        << "packet-size" << QString::number(UpgradeSettings().packet_size);
    QTest::newRow("wave --tries") << "wave"
                                  << "tries" << QString::number(WaveSettings().tries);
    // Port settings belong to no single command; "version" is one that takes them, which gives
    // cli_option() and the --help run a command to work with.
    QTest::newRow("--baud") << "version"
                            << "baud" << QString::number(PortSettings().baud);
    QTest::newRow("--data-bits") << "version"
                                 << "data-bits" << QString::number(PortSettings().data_bits);
}

// The default the help prints is the constant the code starts from, and the one a command
// reads when the option is not given.
void TstCliOptions::printed_defaults_are_the_constants() {
    QFETCH(QString, command);
    QFETCH(QString, option);
    QFETCH(QString, constant);
    // The same constant is looked for in three places: the option table, the printed help, and
    // what OptionReader returns for a line without the option.
    const program_options::Option o = cli_option(command, option);
    QCOMPARE(o.default_value, constant);
    const Outcome help = run({command, "--help"});
    QCOMPARE(help.status, 0);
    QVERIFY2(QString::fromUtf8(help.out).simplified().contains(
                 QStringLiteral("(default %1)").arg(constant)),
             help.out.constData());
    // The line names a port but leaves out the option under test, so the reader has to fall back
    // on the default. The error is checked before line.command is used below.
    ParsedLine line = parse_command_line({command, "--port", "x"});
    QVERIFY(line.error.isEmpty());
    QString error;
    const QList<CliOption> options =
        program_options::options_of(cli_program(), line.command->table);
    const OptionReader reader(line, options, &error);
    QCOMPARE(reader.text(option), constant);
}

// Each row writes one command line twice, with short and with long options; both must parse to the
// same result.
void TstCliOptions::short_options_read_as_long_ones_data() {
    QTest::addColumn<QStringList>("short_form");
    QTest::addColumn<QStringList>("long_form");
    QTest::newRow("-p -b -j") << QStringList{"distance", "-p", "/dev/a", "-b", "19200", "-j"}
                              << QStringList{"distance", "--port", "/dev/a",
                                             "--baud",   "19200",  "--json"};
    // A short option's value may follow without a space: -b115200 equals --baud=115200.
    QTest::newRow("joined values") << QStringList{"version", "-p/dev/a", "-b115200"}
                                   << QStringList{"version", "--port=/dev/a", "--baud=115200"};
    QTest::newRow("ports -j") << QStringList{"ports", "-j"} << QStringList{"ports", "--json"};
    // The dash in -1 does not make it an option, and reading it as an argument does not end the
    // options: -p after it still counts.
    QTest::newRow("a negative number is an argument")
        << QStringList{"frequency", "divider", "-1", "-p", "x"}
        << QStringList{"frequency", "divider", "-1", "--port", "x"};
}

void TstCliOptions::short_options_read_as_long_ones() {
    QFETCH(QStringList, short_form);
    QFETCH(QStringList, long_form);
    const ParsedLine a = parse_command_line(short_form);
    const ParsedLine b = parse_command_line(long_form);
    // Checked first, because two lines refused in the same way would also compare equal below.
    QCOMPARE(a.error, QString());
    QCOMPARE(a.command, b.command);
    QCOMPARE(a.values, b.values);
    QCOMPARE(a.positional, b.positional);
    // Help and refusals.
    QVERIFY(parse_command_line({"distance", "-h"}).help);
    QVERIFY(parse_command_line({"-h"}).help);
    QCOMPARE(parse_command_line({"distance", "-x"}).error,
             QStringLiteral("unknown option -x for 'distance'"));
    // -j is a switch, so letters joined to it are refused as a value; they are not read as a
    // second short option.
    QCOMPARE(parse_command_line({"distance", "-jx"}).error, QStringLiteral("-j takes no value"));
    // The message shows the value's placeholder from the option table, so renaming that
    // placeholder changes this text.
    QCOMPARE(parse_command_line({"distance", "-p"}).error,
             QStringLiteral("-p needs a value (PORT)"));
}

void TstCliOptions::version() {
    // Anchored at both ends: one line with a version and a commit, neither containing a space, and
    // nothing else on standard output.
    const QRegularExpression form(QStringLiteral("^sensor-cli (\\S+) \\(commit (\\S+)\\)\\n$"));
    for (const QString& option : {QStringLiteral("--version"), QStringLiteral("-V")}) {
        const Outcome o = run({option});
        QCOMPARE(o.status, 0);
        const QRegularExpressionMatch m = form.match(QString::fromUtf8(o.out));
        QVERIFY2(m.hasMatch(), o.out.constData());
        QCOMPARE(m.captured(1), QStringLiteral(SA_TEST_PROJECT_VERSION));
        QCOMPARE(m.captured(2), build_version::commit());
    }
    // The other programs answer it without a window.
    for (const QString name : {"sensor-sim", "sensor-assistant", "sensor-assistant-demo"}) {
        // The programs are expected in the folder above the one that holds this test. A missing
        // program fails the test instead of skipping it.
        const QString program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
        if (!QFileInfo(program).isExecutable())
            QFAIL(qPrintable(program + QStringLiteral(" is not built")));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Takes away the X display and any platform plugin chosen from outside, such as an
        // offscreen one. A program that set up its window before reading --version would then lack
        // both.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(program, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // Compared as a whole with the shared text for that program's name, line break included.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), build_version::text(name));
    }
}

// A tree that is no git repository (an unpacked source archive) gives "unknown".
void TstCliOptions::version_outside_git() {
    QTemporaryDir tree;
    // Nothing here creates the "out" folder; the script has to make it along with the header.
    const QString header = tree.filePath(QStringLiteral("out/version.h"));
    QProcess cmake;
    // Runs the version script by itself, without configuring a project. CMake wants the -D
    // definitions before -P, so their order matters.
    cmake.start(QStringLiteral(SA_TEST_CMAKE_COMMAND),
                {QStringLiteral("-DSOURCE_DIR=") + tree.path(),
                 QStringLiteral("-DOUTPUT=") + header, QStringLiteral("-DVERSION=9.8.7"),
                 QStringLiteral("-P"), QStringLiteral(SA_TEST_VERSION_SCRIPT)});
    QVERIFY(cmake.waitForFinished(60000));
    QCOMPARE(cmake.exitCode(), 0);
    QFile f(header);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains("#define SA_BUILD_VERSION \"9.8.7\""), text.constData());
    QVERIFY2(text.contains("#define SA_BUILD_COMMIT \"unknown\""), text.constData());
}

void TstCliOptions::readings_to_csv_rows() {
    struct Case {
        QString port;
        qint64 seq;
        QList<int> values;
        QByteArray row;
    };
    // A single value, several channels up to 65535, and a port name that needs quoting. By the CSV
    // rule a field with a comma or a quote is put in quotes and its own quotes are doubled: a,b"c
    // becomes "a,b""c".
    const QList<Case> cases{
        {"/dev/ttyUSB0", 1, {1234}, "2026-12-18T09:01:02.345Z,/dev/ttyUSB0,1,1234\n"},
        {"/dev/pts/3",
         42,
         {1, 2, 3, 65535},
         "2026-12-18T09:01:02.345Z,/dev/pts/3,42,1,2,3,65535\n"},
        // A port name with a comma or a quote stays one field.
        {"/tmp/a,b\"c", 7, {0}, "2026-12-18T09:01:02.345Z,\"/tmp/a,b\"\"c\",7,0\n"},
    };
    // Fixed in UTC, so the expected text is the same in any time zone; the 345 ms show that the
    // fraction is kept.
    const qint64 ms =
        QDateTime(QDate(2026, 12, 18), QTime(9, 1, 2, 345), Qt::UTC).toMSecsSinceEpoch();
    for (const Case& c : cases) {
        // The row is made from the fields of a "reading" event, so the event is built by hand here
        // and no sensor is needed.
        JobEvent e{QStringLiteral("reading"), {}, {}};
        e.fields.insert(QStringLiteral("seq"), c.seq);
        e.fields.insert(QStringLiteral("time"), utc_time_text(ms));
        QJsonArray values;
        for (int v : c.values)
            values.append(v);
        e.fields.insert(QStringLiteral("values"), values);
        QCOMPARE(reading_csv::row(c.port, e), c.row);
    }
    // An event that is not a reading gives an empty row, so a caller has nothing to write for it.
    QCOMPARE(reading_csv::row(QStringLiteral("x"), JobEvent{QStringLiteral("missing"), {}, {}}),
             QByteArray());
    // The header follows the channel count: 4 gives ch1 to ch4, to line up with the values at the
    // end of each row.
    QCOMPARE(reading_csv::header(4), QByteArray("time,port,seq,ch1,ch2,ch3,ch4\n"));
}

// Two ports into one file: a row per reading with the time of day the JSON line also carries.
void TstCliOptions::distance_writes_csv() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    config.paced_output = false;
    auto first = start_sim(config);
    auto second = start_sim(config);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("readings.csv"));
    // With -j the readings also go to standard output, which gives the test an independent list to
    // hold the file against.
    const Outcome o =
        run({"distance", "-p", first->slave_path(), "-p", second->slave_path(), "--protocol",
             "triggered", "--period", "150", "--count", "3", "-j", "--csv", csv});
    QVERIFY2(o.status == 0, (o.out + o.err).constData());
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());  // the file ends with a line break
    QCOMPARE(lines.takeFirst(), QByteArray("time,port,seq,ch1"));
    // Rebuilds each row from its JSON line, in the order printed. The rows must match in order
    // too, across both ports, and carry the same time text.
    QStringList expected;
    for (const QJsonObject& r : o.objects())
        if (r.value(QStringLiteral("event")).toString() == QLatin1String("reading"))
            expected << QStringLiteral("%1,%2,%3,%4")
                            .arg(r.value(QStringLiteral("time")).toString(),
                                 r.value(QStringLiteral("port")).toString())
                            .arg(r.value(QStringLiteral("seq")).toInt())
                            .arg(r.value(QStringLiteral("values")).toArray().at(0).toInt());
    QStringList rows;
    for (const QByteArray& l : lines)
        rows << QString::fromUtf8(l);
    QCOMPARE(rows, expected);
    // Guards against two empty lists comparing equal. Four is also more than the 3 given to
    // --count, so one port that stopped at 3 would not be enough.
    QVERIFY(rows.size() >= 4);
    const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,"));
    for (const QString& row : rows)
        QVERIFY2(iso.match(row).hasMatch(), qPrintable(row));
    // The time is the part before the first comma.
    const QDateTime first_time =
        QDateTime::fromString(rows.first().section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
    // Within a minute of now, which tells a time of day from a time counted since the program's
    // start.
    QVERIFY(qAbs(first_time.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
}

// The messages end in the system's own error text. /dev/full can be opened but refuses what is
// written, so that failure shows up when bytes reach the device, not at opening.
void TstCliOptions::csv_that_cannot_be_written_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such folder")
        << "/no/such/folder/readings.csv"
        << "cannot write /no/such/folder/readings.csv: No such file or directory";
    QTest::newRow("a full disk") << "/dev/full"
                                 << "cannot write /dev/full: No space left on device";
    QTest::newRow("a folder") << "/tmp"
                              << "cannot write /tmp: Is a directory";
}

// Refused before anything is sent: nothing read would be kept.
void TstCliOptions::csv_that_cannot_be_written() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    // The port is a working one, so the refusal can come from the CSV path alone.
    auto sensor = start_sim();
    const Outcome o = run({"distance", "-p", sensor->slave_path(), "--protocol", "triggered",
                           "--count", "2", "--csv", path});
    QCOMPARE(o.status, 1);
    QVERIFY2(o.err.contains(("sensor-cli: " + message).toUtf8()), o.err.constData());
    // The simulator counts the requests it receives; zero shows that the file was tried before the
    // sensor was asked.
    QCOMPARE(sensor->stats().requests, 0);
}

void TstCliOptions::ports_by_name() {
    PortInfo plain;
    plain.name = QStringLiteral("ttyS0");
    plain.path = QStringLiteral("/dev/ttyS0");
    const QList<PortInfo> ports{
        adapter(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI"),
                QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")),
        plain};
    Outcome o = run_with_ports({"ports", "-j"}, ports);
    QCOMPARE(o.status, 0);
    const QList<QJsonObject> lines = o.objects();
    QCOMPARE(lines.size(), 2);
    const QJsonObject usb = lines.at(0);
    QCOMPARE(usb.value(QStringLiteral("name")).toString(), QStringLiteral("ttyUSB0"));
    QCOMPARE(usb.value(QStringLiteral("path")).toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(usb.value(QStringLiteral("by_id")).toString(),
             QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    // The ids are printed as four hexadecimal digits with leading zeros: 0x0403 gives "0403", not
    // "403".
    QCOMPARE(usb.value(QStringLiteral("usb_id")).toString(), QStringLiteral("0403:6001"));
    QCOMPARE(usb.value(QStringLiteral("vendor_id")).toString(), QStringLiteral("0403"));
    QCOMPARE(usb.value(QStringLiteral("product_id")).toString(), QStringLiteral("6001"));
    QCOMPARE(usb.value(QStringLiteral("manufacturer")).toString(), QStringLiteral("FTDI"));
    QCOMPARE(usb.value(QStringLiteral("description")).toString(),
             QStringLiteral("FT232R USB UART"));
    QCOMPARE(usb.value(QStringLiteral("serial")).toString(), QStringLiteral("A50285BI"));
    // A port the system knows nothing more of has only its name and path.
    QCOMPARE(lines.at(1).keys(), QStringList({"event", "name", "path"}));
    o = run_with_ports({"ports"}, ports);
    // For people, the by-id link is shortened to its file name, and the serial number appears in
    // the form that -p accepts, serial:A50285BI.
    QVERIFY2(o.out.contains("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0, FT232R USB UART, FTDI, "
                            "0403:6001, serial:A50285BI"),
             o.out.constData());
}

void TstCliOptions::port_named_by_serial_or_by_id_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // empty: the sensor's port answered
    // The first three rows name the same adapter in the three accepted ways: by serial number, by
    // the link's file name and by the link's full path.
    QTest::newRow("serial number") << "serial:SIM00002" << 0 << QString();
    QTest::newRow("by-id name") << "usb-Sim_Adapter_SIM00002-if00-port0" << 0 << QString();
    QTest::newRow("by-id path") << "/dev/serial/by-id/usb-Sim_Adapter_SIM00002-if00-port0" << 0
                                << QString();
    // The refusal lists the serial numbers that are present, in port list order.
    QTest::newRow("unknown serial number")
        << "serial:NOPE" << 1
        << "unknown port: no adapter has the serial number NOPE (known: SIM00001, SIM00002)";
}

// Six identical adapters differ in their serial numbers; the name leads to the device.
void TstCliOptions::port_named_by_serial_or_by_id() {
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, message);
    auto other = start_sim();
    auto sensor = start_sim();
    // The simulators' terminals are presented as USB adapters. The one wanted comes second, so a
    // program that simply took the first port would fail.
    const QList<PortInfo> ports{
        adapter(other->slave_path(), QStringLiteral("SIM00001"),
                QStringLiteral("/dev/serial/by-id/usb-Sim_Adapter_SIM00001-if00-port0")),
        adapter(sensor->slave_path(), QStringLiteral("SIM00002"),
                QStringLiteral("/dev/serial/by-id/usb-Sim_Adapter_SIM00002-if00-port0"))};
    const Outcome o = run_with_ports({"version", "-p", name, "-j"}, ports);
    QCOMPARE(o.status, status);
    // With -j the refusal is reported on standard output, and neither simulator may have received
    // a request.
    if (!message.isEmpty()) {
        QVERIFY2(o.out.contains(message.toUtf8()), o.out.constData());
        QCOMPARE(sensor->stats().requests + other->stats().requests, 0);
        return;
    }
    // The device of that adapter, and no other, was asked.
    QCOMPARE(o.last(sensor->slave_path(), QStringLiteral("version"))
                 .value(QStringLiteral("version"))
                 .toString(),
             QStringLiteral("V1.0.0"));
    QCOMPARE(other->stats().requests, 0);
}

void TstCliOptions::port_tooltip_names_the_adapter() {
    const PortInfo usb =
        adapter(QStringLiteral("/dev/ttyUSB3"), QStringLiteral("A50285BI"),
                QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    // One line each for the path, the by-id name, the description with the manufacturer, and the
    // USB ids with the serial number.
    QCOMPARE(port_box::tooltip(usb),
             QStringLiteral("/dev/ttyUSB3\nusb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                            "FT232R USB UART, FTDI\nUSB 0403:6001, S/N A50285BI"));
    QComboBox box;
    // The second port is known by name alone, so its tooltip shrinks to the path, /dev/ttyS0.
    port_box::fill(box, {usb, port_list::named({QStringLiteral("ttyS0")}).first()}, {});
    QCOMPARE(box.itemText(0), QStringLiteral("ttyUSB3"));
    QCOMPARE(box.itemData(0, Qt::ToolTipRole).toString(), port_box::tooltip(usb));
    QCOMPARE(box.itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS0"));
    // Nothing has been chosen by hand, so the box stands on its first entry and the tooltip is
    // that of the USB port.
    QCOMPARE(port_box::selected_tooltip(box), port_box::tooltip(usb));
}

QTEST_MAIN(TstCliOptions)
#include "tst_cli_options.moc"
