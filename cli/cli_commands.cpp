#include "cli/cli_commands.h"

#include <glob.h>
#include <QFile>
#include <QRegularExpression>

#include "link/network_port_name.h"
#include "link/port_path.h"

using program_options::flag;
using program_options::valued;
using program_options::ValueKind;

namespace {

const char* const kDescription =
    "The sensor's protocols without the window, on many ports at once: distance readings, "
    "Modbus registers, switch-output and frequency settings, firmware upgrades, the echo "
    "waveform and the sensor search.\n\n"
    "Every command but 'ports' takes --port (repeatable, or a glob); each port runs its own "
    "link in parallel and every output line names its port. Progress goes to standard error: "
    "one live line per port on a terminal, otherwise plain lines at most once a second.";

const char* const kExitStatus =
    "0 when every port succeeded, 1 when any failed (or a line of output, or the --csv file, "
    "could not be written), 2 for a usage error, 130 when Ctrl+C or SIGTERM stopped the "
    "ports (each stops as the window's stop button does and says \"interrupted\").";

QList<CliOption> program_options_list() {
    return {flag("help", "show the help (after a command: the command's help)").with_short('h'),
            flag("version", "show the version and the commit it was built from").with_short('V')};
}

QList<CliOption> port_options() {
    const PortSettings defaults;
    return {
        valued("port", "PORT",
               "serial port: a device name or path, a glob such as '/dev/ttyUSB*', the "
               "adapter's name in /dev/serial/by-id, serial:NUMBER for the adapter with that "
               "USB serial number, or a serial device server's port tcp://HOST:PORT (raw) or "
               "rfc2217://HOST:PORT; repeat for more ports (they run in parallel)")
            .with_short('p')
            .as(ValueKind::Port),
        valued("baud", "N", "line speed").with_short('b').with_default(defaults.baud),
        valued("data-bits", "N", "5, 6, 7 or 8")
            .with_default(defaults.data_bits)
            .with_choices({"5", "6", "7", "8"}),
        valued("stop-bits", "N", "1, 1.5 or 2")
            .with_default(QString::number(defaults.stop_bits))
            .with_choices({"1", "1.5", "2"}),
        valued("parity", "P", "none, odd or even")
            .with_default(defaults.parity.toLower())
            .with_choices({"none", "odd", "even"}),
        flag("single-wire", "a single-wire line: the echo of every byte sent is consumed"),
        flag("json", "one JSON object per output line").with_short('j'),
        valued("lang", "L", "language of the sensor's status texts: en or zh")
            .with_default(QStringLiteral("en"))
            .with_choices({"en", "zh"}),
    };
}

CliCommand ports_command() {
    CliCommand c;
    c.table.name = QStringLiteral("ports");
    c.table.synopsis = QStringLiteral("ports [--json]");
    c.table.summary =
        QStringLiteral("list the serial ports with what the system knows of each adapter");
    c.table.options = {flag("json", "one JSON object per port").with_short('j')};
    c.table.details = QStringLiteral(
        "Each port: its device name and path, its name in /dev/serial/by-id, the USB vendor and "
        "product ids, the manufacturer, the description and the serial number, as far as the "
        "system knows them. Six identical adapters differ in their serial numbers: "
        "--port serial:NUMBER names one.");
    c.table.common_options = false;
    return c;
}

}  // namespace

const QList<CliCommand>& cli_commands() {
    static const QList<CliCommand> commands{
        ports_command(),     distance_command(), modbus_command(),  switch_command(),
        frequency_command(), upgrade_command(),  version_command(), info_command(),
        wave_command(),      scan_command()};
    return commands;
}

const program_options::Program& cli_program() {
    static const program_options::Program program = [] {
        program_options::Program p;
        p.name = QStringLiteral("sensor-cli");
        p.summary = QStringLiteral("ultrasonic distance sensors over serial lines, from scripts");
        p.usage =
            QStringList{QStringLiteral("COMMAND [options]"), QStringLiteral("--help | --version")};
        p.description = QString::fromUtf8(kDescription);
        p.options = program_options_list();
        p.common_title = QStringLiteral("Port options");
        p.common = port_options();
        for (const CliCommand& c : cli_commands())
            p.commands << c.table;
        p.sections = {{QStringLiteral("Exit status"), QString::fromUtf8(kExitStatus)},
                      {QStringLiteral("Files"),
                       QStringLiteral("$XDG_STATE_HOME/sensor-cli/upgrade/ (~/.local/state/"
                                      "sensor-cli/upgrade/ when XDG_STATE_HOME is unset): what "
                                      "an interrupted upgrade sent, for --resume.")}};
        p.see_also = QStringList{QStringLiteral("sensor-assistant"), QStringLiteral("sensor-sim")};
        return p;
    }();
    return program;
}

QString program_help() {
    return program_options::help_text(cli_program());
}

QString command_help(const CliCommand& command) {
    return program_options::command_help_text(cli_program(), command.table);
}

// ---- parsing ----

namespace {

// One option of the line: its declaration in `known`, its value taken from the next argument when
// it needs one. Returns false with line.error set.
bool take_option(ParsedLine& line, const QList<CliOption>& known, const QStringList& args, int& i) {
    const QString a = args[i];
    const CliOption* declared = nullptr;
    QString value;
    bool inline_value = false;
    QString shown;  // the option as the user wrote it, for errors
    if (a.startsWith(QLatin1String("--"))) {
        QString name = a.mid(2);
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_value = true;
        }
        shown = QStringLiteral("--") + name;
        declared = program_options::find(known, name);
    } else {
        // -p PORT, -pPORT, -j
        shown = a.left(2);
        declared = program_options::find_short(known, a.at(1));
        if (a.size() > 2) {
            value = a.mid(2);
            inline_value = true;
        }
    }
    if (!declared) {
        line.error =
            line.command
                ? QStringLiteral("unknown option %1 for '%2'").arg(shown, line.command->name())
                : QStringLiteral("unknown option %1").arg(shown);
        return false;
    }
    if (!declared->takes_value() && inline_value) {
        line.error = QStringLiteral("%1 takes no value").arg(shown);
        return false;
    }
    if (declared->takes_value() && !inline_value) {
        if (i + 1 >= args.size()) {
            line.error = QStringLiteral("%1 needs a value (%2)").arg(shown, declared->value);
            return false;
        }
        value = args[++i];
    }
    if (declared->name == QLatin1String("help"))
        line.help = true;
    else if (declared->name == QLatin1String("version"))
        line.version = true;
    else
        line.values[declared->name] << value;
    return true;
}

bool is_option(const QString& a) {
    // "-" alone and a negative number are arguments.
    static const QRegularExpression number(QStringLiteral("^-[0-9.]"));
    return a.startsWith(QLatin1Char('-')) && a.size() > 1 && a != QLatin1String("--") &&
           !number.match(a).hasMatch();
}

}  // namespace

ParsedLine parse_command_line(const QStringList& args) {
    ParsedLine line;
    const QList<CliOption> global = program_options_list();
    int i = 0;
    // The program's own options before the command.
    for (; i < args.size() && is_option(args[i]); ++i)
        if (!take_option(line, global, args, i))
            return line;
    if (line.help || line.version)
        return line;
    if (i >= args.size()) {
        line.error = QStringLiteral("no command given");
        return line;
    }
    const QString name = args[i];
    if (name == QLatin1String("help")) {
        line.help = true;
        return line;
    }
    for (const CliCommand& c : cli_commands())
        if (c.name() == name)
            line.command = &c;
    if (!line.command) {
        line.error = QStringLiteral("unknown command '%1'").arg(name);
        return line;
    }
    const QList<CliOption> known =
        program_options::options_of(cli_program(), line.command->table) + global;
    for (++i; i < args.size(); ++i) {
        if (!is_option(args[i])) {
            line.positional << args[i];
            continue;
        }
        if (!take_option(line, known, args, i))
            return line;
    }
    return line;
}

// ---- reading the options ----

const CliOption& OptionReader::option(const QString& name) const {
    const CliOption* o = program_options::find(options_, name);
    // A command reads only the options its table declares.
    Q_ASSERT_X(o, "OptionReader", qPrintable(name));
    static const CliOption none;
    return o ? *o : none;
}

QString OptionReader::text(const QString& name) const {
    return line_.value(name, option(name).default_value);
}

int OptionReader::integer(const QString& name, int low, int high, int absent) const {
    const QString given = text(name).trimmed();
    if (given.isEmpty() && !line_.has(name))
        return absent;
    bool ok = false;
    const int v = given.toInt(&ok, 10);
    if (!ok || v < low || v > high) {
        refuse(QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
                   .arg(name, given)
                   .arg(low)
                   .arg(high));
        return absent;
    }
    return v;
}

double OptionReader::number(const QString& name, double low, double high, double absent) const {
    const QString given = text(name).trimmed();
    if (given.isEmpty() && !line_.has(name))
        return absent;
    bool ok = false;
    const double v = given.toDouble(&ok);
    if (!ok || !(v >= low && v <= high)) {
        refuse(QStringLiteral("--%1: '%2' is not a number from %3 to %4")
                   .arg(name, given)
                   .arg(low)
                   .arg(high));
        return absent;
    }
    return v;
}

void OptionReader::no_arguments() const {
    if (!line_.positional.isEmpty())
        refuse(QStringLiteral("unexpected argument '%1'").arg(line_.positional.first()));
}

void OptionReader::refuse(const QString& why) const {
    if (error_->isEmpty())
        *error_ = why;
}

// ---- the plan ----

QStringList expand_port_pattern(const QString& pattern) {
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[]"));
    // A network port's name is taken as it is ("[::1]" is no character class).
    if (!pattern.contains(wildcard) || network_port::is_network_name(pattern))
        return {pattern};
    const QString path = port_path::device_path(pattern);
    QStringList found;
    glob_t g{};
    if (::glob(QFile::encodeName(path).constData(), 0, nullptr, &g) == 0)
        for (size_t k = 0; k < g.gl_pathc; ++k)
            found << QFile::decodeName(g.gl_pathv[k]);
    globfree(&g);
    return found;
}

QString port_file_name(const QString& port) {
    QString name = port;
    for (const QString& prefix :
         {QStringLiteral("/dev/"), QStringLiteral("./"), QStringLiteral("/")})
        if (name.startsWith(prefix)) {
            name = name.mid(prefix.size());
            break;
        }
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

namespace {

// The port options: framing, language, output form and the ports named.
void plan_ports(OptionReader& o, const ParsedLine& line, CommandPlan& plan) {
    plan.port_patterns = line.values.value(QStringLiteral("port"));
    plan.json = o.has(QStringLiteral("json"));
    plan.single_wire = o.has(QStringLiteral("single-wire"));
    plan.framing.baud = o.integer(QStringLiteral("baud"), 1, 4000000);
    plan.framing.data_bits = o.integer(QStringLiteral("data-bits"), 5, 8);
    const QString stop = o.text(QStringLiteral("stop-bits"));
    if (stop == QLatin1String("1") || stop == QLatin1String("1.5") || stop == QLatin1String("2"))
        plan.framing.stop_bits = stop.toDouble();
    else
        o.refuse(QStringLiteral("--stop-bits: 1, 1.5 or 2, not '%1'").arg(stop));
    const QString parity = o.text(QStringLiteral("parity")).toLower();
    if (parity == QLatin1String("none") || parity == QLatin1String("odd") ||
        parity == QLatin1String("even"))
        plan.framing.parity = parity.left(1).toUpper() + parity.mid(1);
    else
        o.refuse(QStringLiteral("--parity: none, odd or even, not '%1'").arg(parity));
    const QString lang = o.text(QStringLiteral("lang"));
    if (lang == QLatin1String("zh"))
        plan.language = 0;
    else if (lang != QLatin1String("en"))
        o.refuse(QStringLiteral("--lang: en or zh, not '%1'").arg(lang));
    o.set_language(plan.language);
    if (plan.port_patterns.isEmpty())
        o.refuse(QStringLiteral("'%1' needs --port").arg(line.command->name()));
    if (plan.port_patterns.contains(QString()))
        o.refuse(QStringLiteral("--port: the port name is empty"));
}

}  // namespace

CommandPlan plan_command(const ParsedLine& line) {
    CommandPlan plan;
    QString error;
    const QList<CliOption> known = program_options::options_of(cli_program(), line.command->table);
    OptionReader options(line, known, &error);
    if (line.command->uses_ports())
        plan_ports(options, line, plan);
    else
        plan.json = options.has(QStringLiteral("json"));
    if (line.command->plan)
        line.command->plan(options, plan);
    plan.usage_error = error;
    return plan;
}
