/*
 * Turns the words of a command line into a plan of work for the ports. Static tables describe the
 * commands and their options; the help texts print these tables and the parser checks against
 * them, so an option missing from them is refused. parse_command_line checks only the form of the
 * line and stops at the first mistake. plan_command then checks the values and builds a
 * CommandPlan whose make_job creates the job for a port; it reads line.command without a check, so
 * it needs a line that named a known command. expand_port_pattern separately turns a wildcard into
 * port names.
 */
#include "cli/cli_commands.h"

#include <glob.h>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <set>

#include "cli/distance_job.h"
#include "cli/modbus_job.h"
#include "cli/parameter_jobs.h"
#include "cli/scan_job.h"
#include "cli/upgrade_job.h"
#include "cli/wave_job.h"
#include "frames/frames.h"
#include "frames/parameter_frames.h"
#include "link/network_port_name.h"
#include "link/port_path.h"
#include "pages/modbus/modbus_model.h"
#include "pages/modbus/modbus_poller.h"
#include "pages/parameters/parameter_status.h"
#include "pages/upgrade/firmware_image.h"

namespace {

// An empty `value` marks a flag: the parser then refuses a value for it, and the help prints no
// placeholder after its name.
CliOption opt(const char* name, const char* value, const char* help) {
    return {QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(help)};
}

// Joins the command names of the protocol table with '|' for the --protocol error message, so a
// protocol added to that table shows up there without a change here.
QString protocol_names() {
    QStringList names;
    for (const DistanceProtocol& p : distance_protocols::table())
        names << QString::fromUtf8(p.command_name);
    return names.join(QLatin1Char('|'));
}

}  // namespace

// The options added to those of a command whose uses_ports is set. The entries are descriptions
// only: the defaults and ranges named in the texts are applied in plan_command, so a change to one
// needs the same change in the other.
const QList<CliOption>& cli_port_options() {
    static const QList<CliOption> options{
        opt("port", "PORT",
            "serial port: a device name or path, a glob such as '/dev/ttyUSB*', or a "
            "serial device server's port tcp://HOST:PORT (raw) or rfc2217://HOST:PORT; "
            "repeat for more ports (they run in parallel)"),
        opt("baud", "N", "line speed (default 9600)"),
        opt("data-bits", "N", "5, 6, 7 or 8 (default 8)"),
        opt("stop-bits", "N", "1, 1.5 or 2 (default 1)"),
        opt("parity", "P", "none, odd or even (default none)"),
        opt("single-wire", "", "a single-wire line: the echo of every byte sent is consumed"),
        opt("json", "", "one JSON object per output line"),
        opt("lang", "L", "language of the sensor's status texts: en or zh (default en)"),
    };
    return options;
}

// The table is static, so ParsedLine::command can point into it for as long as the program runs. A
// new command needs an entry here and a branch in plan_command; without the branch its plan has no
// make_job. `ports` lists --json itself because, with uses_ports false, it does not get the port
// options.
const QList<CliCommand>& cli_commands() {
    static const QList<CliCommand> commands{
        {QStringLiteral("ports"),
         QStringLiteral("ports [--json]"),
         QStringLiteral("list the serial ports, as the window's port list shows them"),
         {opt("json", "", "one JSON object per port")},
         QString(),
         false},
        {QStringLiteral("distance"),
         QStringLiteral("distance --port PORT [--protocol P] [--count N | --seconds S] [options]"),
         QStringLiteral("read distances in any of the seven protocols"),
         {opt("protocol", "P",
              "auto (sensor sends on its own), triggered (FF every period), modbus (reads "
              "register 0100 while --trigger is not empty), qxv, four-auto, four-triggered, "
              "custom (default auto)"),
          opt("period", "MS", "command period in milliseconds (default 500)"),
          opt("address", "N", "QXV address and Modbus monitor address, 0-255 (default 1)"),
          opt("trigger", "HEX",
              "the trigger box: custom sends this command every period, modbus reads "
              "register 0100 itself (default 01 03 01 01 00 01 D4 36); empty: only listen"),
          opt("values", "N", "custom: values in the reply, 1-4 (default 1)"),
          opt("bits", "N", "custom: bits per value, 8 or 16 (default 16)"),
          opt("offset", "N", "custom: offset of the first value, 0-255 (default 3)"),
          opt("low-first", "", "custom: 16-bit values travel low byte first"),
          opt("count", "N",
              "stop after N readings (commands, for a protocol that sends "
              "them; default 10)"),
          opt("seconds", "S", "stop after S seconds"),
          opt("max-loss", "PCT",
              "fail a port whose share of missing replies is above PCT "
              "(default 100: only a port without any reading fails)")},
         QStringLiteral("Each reading is a line; at the end each port gives a summary: readings,\n"
                        "missing replies (loss %) and min/max/mean/standard deviation per "
                        "channel.\nA protocol that only listens fails after 3 s (or three "
                        "periods) without a reading.")},
        {QStringLiteral("modbus"),
         QStringLiteral("modbus read|write --port PORT [options]"),
         QStringLiteral("read registers, or write one until it is echoed and read it back"),
         {opt("model", "FILE", "read: the registers of a model file (./setup/__NAME__.inf)"),
          opt("registers", "LIST", "read: register numbers in hexadecimal, e.g. 100,101,102"),
          opt("register", "HEX", "write: the register number"),
          opt("value", "V", "write: a whole number from -32768 to 65535"),
          opt("address", "N", "slave address, 0-255 (default 1)"),
          opt("timeout", "MS", "how long an unanswered request waits (default 500)"),
          opt("passes", "N", "read: passes over the registers (default 1)"),
          opt("tries", "N", "write: attempts before giving up (default 10)")},
         QStringLiteral("A read fails a port when any register went unanswered.")},
        {QStringLiteral("switch"),
         QStringLiteral("switch --port PORT (--threshold MM | --polarity positive|negative)"),
         QStringLiteral("set the switch output's threshold or polarity"),
         {opt("threshold", "MM", "threshold in millimetres, 0-65535"),
          opt("polarity", "P", "positive or negative"),
          opt("tries", "N", "frames (one every 0.1 s) before giving up (default 50)")}},
        {QStringLiteral("frequency"),
         QStringLiteral("frequency auto|divider N|restore|query --port PORT"),
         QStringLiteral("select the transmit frequency automatically or by divider, restore the "
                        "default, or query it"),
         {},
         QStringLiteral("One frame a second; ten unanswered frames end it with \"no answer\".\n"
                        "divider N: 0-99, the frequency 4800/N hundredths of MHz.")},
        {QStringLiteral("upgrade"),
         QStringLiteral("upgrade IMAGE --port PORT [options]"),
         QStringLiteral("upgrade the firmware through the bootloader"),
         {opt("address", "N", "the sensor's address, 0-255 (default 255)"),
          opt("packet-size", "N", "1024, 512, 256 or 128 (default 1024)"),
          opt("speed", "N", "change to 9600, 57600 or 115200 baud for the transfer"),
          opt("resume", "", "go on where an interrupted upgrade of the same image stopped")},
         QStringLiteral("Progress goes to standard error; the result carries the elapsed time "
                        "and the\nimage's SHA-256.")},
        {QStringLiteral("version"),
         QStringLiteral("version --port PORT [--address N]"),
         QStringLiteral("query the firmware version from the bootloader"),
         {opt("address", "N", "the sensor's address, 0-255 (default 255)")}},
        {QStringLiteral("info"),
         QStringLiteral("info --port PORT [--address N]"),
         QStringLiteral("read the sensor's identity: model, versions, temperature, values"),
         {opt("address", "N", "module address, 0-255 (default 255)"),
          opt("tries", "N", "requests (one a second) before giving up (default 5)")}},
        {QStringLiteral("wave"),
         QStringLiteral("wave --port PORT [--output FILE] [options]"),
         QStringLiteral("write the echo waveform (figures and samples) as CSV"),
         {opt("address", "N", "module address, 0-255 (default 255)"),
          opt("mode", "M", "smart, compressed or maximised (default smart)"),
          opt("install", "", "request the waveform in install mode"),
          opt("output", "FILE",
              "the CSV file; {port} is replaced by the port's name "
              "(default wave-{port}.csv)"),
          opt("tries", "N", "requests of each kind before giving up (default 5)")}},
        {QStringLiteral("scan"),
         QStringLiteral("scan --port PORT [--bauds LIST] [--addresses RANGE] [--timeout MS]"),
         QStringLiteral("search for sensors of unknown speed, protocol and address"),
         {opt("bauds", "LIST",
              "speeds to try, most common first (default: the window's list, "
              "2400-128000)"),
          opt("addresses", "RANGE", "Modbus and QXV addresses to scan (default 1-247)"),
          opt("no-scan", "", "skip the address scans: only the unaddressed questions"),
          opt("timeout", "MS",
              "how long a question waits beyond its time on the line (default 50)"),
          opt("listen", "MS", "how long it listens for a sensor sending on its own (default 250)")},
         QStringLiteral(
             "At each speed it listens, then asks only what changes nothing: the distance "
             "trigger FF,\na Modbus read of register 0100, the QXV query, the information "
             "request and the\nbootloader's version query. At a speed that answered it scans "
             "the Modbus and QXV\naddresses. One 'found' line per sensor, with every protocol it "
             "answered and its\naddresses; the port's result says how the search ended. A speed "
             "the port or its server\nrefuses is skipped and named. A tcp:// port is searched "
             "once, at the server's speed.\nExit status 1 for a port that found nothing.")},
    };
    return commands;
}

QString program_help() {
    QString text = QStringLiteral(
        "Usage: sensor-cli COMMAND [options]\n\n"
        "The sensor's protocols without the window, on many ports at once.\n\nCommands:\n");
    // Names are padded to 10 characters: "distance" (8) gets two spaces before the separating one.
    // A longer name would not be cut, it would only push its summary to the right.
    for (const CliCommand& c : cli_commands())
        text += QStringLiteral("  %1 %2\n").arg(c.name.leftJustified(10), c.summary);
    text += QStringLiteral(
        "\nEvery command but `ports` takes --port (repeatable, or a glob); each port runs its "
        "own\nlink in parallel and every output line names its port. Exit status: 0 when every "
        "port\nsucceeded, 1 when any failed, 2 for a usage error, 130 when Ctrl+C or SIGTERM "
        "stopped\nthe ports (each stops as the window's stop button does and says "
        "\"interrupted\").\n\n"
        "`sensor-cli COMMAND --help` describes a command and its options.\n");
    return text;
}

// The summaries in the table start in lower case and have no full stop, because program_help
// prints them after the command's name. Here the summary stands alone, so its first letter is
// raised and the format adds the full stop.
QString command_help(const CliCommand& command) {
    QString text =
        QStringLiteral("Usage: sensor-cli %1\n\n%2.\n")
            .arg(command.synopsis, command.summary.left(1).toUpper() + command.summary.mid(1));
    // Formats one option table; both the command's own options and the port options go through it,
    // so that their columns line up.
    auto list = [](const QList<CliOption>& options) {
        QString out;
        for (const CliOption& o : options) {
            // Gives "--baud N" for an option with a value and plain "--json" for a flag. The
            // column is 18 wide, so "--packet-size N" (15) gets three spaces of padding.
            const QString left = QStringLiteral("--") + o.name +
                                 (o.value.isEmpty() ? QString() : QLatin1Char(' ') + o.value);
            out += QStringLiteral("  %1 %2\n").arg(left.leftJustified(18), o.help);
        }
        return out;
    };
    if (!command.options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + list(command.options);
    if (command.uses_ports)
        text += QStringLiteral("\nPort options:\n") + list(cli_port_options());
    // The details are printed as they stand, so their line breaks have to be written into the
    // table.
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    return text;
}

// Sorts the words after the command into options, flags and positional words. On a mistake it
// returns at once with line.error set, and what was read before stays in the line. Ranges,
// required options and the number of positional words are left to plan_command.
ParsedLine parse_command_line(const QStringList& args) {
    ParsedLine line;
    int i = 0;
    if (args.isEmpty()) {
        line.error = QStringLiteral("no command given");
        return line;
    }
    const QString first = args.first();
    // Help asked for in place of a command returns with line.command still null, which tells it
    // from `COMMAND --help`, where both the command and the help flag are set.
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        line.help = true;
        return line;
    }
    for (const CliCommand& c : cli_commands())
        if (c.name == first)
            line.command = &c;
    if (!line.command) {
        line.error = QStringLiteral("unknown command '%1'").arg(first);
        return line;
    }
    // A copy, so that adding the port options leaves the static table as it is.
    QList<CliOption> known = line.command->options;
    if (line.command->uses_ports)
        known += cli_port_options();
    for (i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Parsing goes on after --help, so a later mistake can still set line.error beside
        // line.help. A missing --port does not matter here, as only plan_command looks for it.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        // A word with a single dash is positional: `frequency divider -5` arrives as the words
        // "divider" and "-5", and the range check refuses it later. A bare "--" is an ordinary
        // word too and does not end the options.
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            line.positional << a;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool inline_value = false;
        // Only the first '=' splits, so a value may contain more of them: --output=a=b.csv gives
        // the name "output" and the value "a=b.csv". With nothing after the '=' the value is an
        // empty string, but it still counts as given.
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inline_value = true;
        }
        const CliOption* spec = nullptr;
        for (const CliOption& o : known)
            if (o.name == name)
                spec = &o;
        if (!spec) {
            line.error =
                QStringLiteral("unknown option --%1 for '%2'").arg(name, line.command->name);
            return line;
        }
        // A flag with an inline value, such as --json=0, is refused, as taking it for a plain
        // --json would turn on what the user meant to turn off.
        if (spec->value.isEmpty()) {
            if (inline_value) {
                line.error = QStringLiteral("--%1 takes no value").arg(name);
                return line;
            }
        } else if (!inline_value) {
            if (i + 1 >= args.size()) {
                line.error = QStringLiteral("--%1 needs a value (%2)").arg(name, spec->value);
                return line;
            }
            // The next word is taken whatever it looks like, which lets `--value -5` pass a
            // negative number. It also means that `--baud --help` takes "--help" as the speed.
            // Stepping `i` keeps the loop from reading the value again as a word of its own.
            value = args[++i];
        }
        // Repeated options add up in the order given, which is how several --port options reach
        // the plan. A flag adds an empty string, so that its name is recorded too.
        line.values[name] << value;
    }
    return line;
}

// A name without a wildcard comes back as it is, whether or not such a device exists. A wildcard
// that matches nothing gives an empty list, so the caller has to handle a pattern without ports.
QStringList expand_port_pattern(const QString& pattern) {
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[]"));
    // A network port's name is taken as it is ("[::1]" is no character class).
    if (!pattern.contains(wildcard) || network_port::is_network_name(pattern)) {
        return {pattern};
    }
    const QString path = port_path::device_path(pattern);
    QStringList found;
    // Zeroed so that globfree below has a valid structure even when glob fails. No match is a
    // non-zero result as well, and leaves `found` empty. Without flags glob sorts the paths, so
    // the ports come in a steady order.
    glob_t g{};
    if (::glob(QFile::encodeName(path).constData(), 0, nullptr, &g) == 0)
        for (size_t k = 0; k < g.gl_pathc; ++k)
            found << QFile::decodeName(g.gl_pathv[k]);
    // Called after a failure too, since glob may have stored some paths before it stopped. The
    // names in `found` are decoded copies and do not depend on this memory.
    globfree(&g);
    return found;
}

namespace {

// Whole numbers in a range, or an error naming the option.
struct IntReader {
    const ParsedLine& line;
    // Points to the same string that plan_command fills, so an error found by either side stops
    // the readers from checking further options and replacing the message.
    QString* error;
    // The fallback is returned without a range check, which lets a caller use a value outside the
    // range to mean "not given": --count has the range 1 to 100000000 and the fallback 0.
    int get(const QString& name, int fallback, int low, int high) const {
        if (!line.has(name) || !error->isEmpty())
            return fallback;
        bool ok = false;
        const QString text = line.value(name).trimmed();
        // Base 10 is fixed, so "010" is ten and "0x10" is refused.
        const int v = text.toInt(&ok, 10);
        if (!ok || v < low || v > high)
            *error = QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
                         .arg(name, text)
                         .arg(low)
                         .arg(high);
        // A number outside the range is returned as it is, with the error set. The result may be
        // used only once the error has been found empty.
        return ok ? v : fallback;
    }
    // The same rules as get(), for numbers with a fraction. Despite its name it has no unit of its
    // own: --max-loss reads a percentage through it.
    double seconds(const QString& name, double fallback, double low, double high) const {
        if (!line.has(name) || !error->isEmpty())
            return fallback;
        bool ok = false;
        const QString text = line.value(name).trimmed();
        const double v = text.toDouble(&ok);
        if (!ok || !(v >= low && v <= high))
            *error = QStringLiteral("--%1: '%2' is not a number from %3 to %4")
                         .arg(name, text)
                         .arg(low)
                         .arg(high);
        return ok ? v : fallback;
    }
};

// The port in an output file name: its path without /dev/, every '/' as '_' (ttyUSB0,
// pts_3, tmp_sensors_3), so that two ports of the same base name never share a file.
QString port_file_name(const QString& port) {
    // Only the first matching prefix is removed, so "/dev/" has to be tried before "/"; the other
    // way round "/dev/ttyUSB0" would become "dev_ttyUSB0".
    QString name = port;
    for (const QString& prefix :
         {QStringLiteral("/dev/"), QStringLiteral("./"), QStringLiteral("/")})
        if (name.startsWith(prefix)) {
            name = name.mid(prefix.size());
            break;
        }
    return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

}  // namespace

// Checks the port options first and then those of the command, with the message collected in
// `error`. It runs to the end even after an error, using fallbacks, so make_job may be set on a
// plan that must not run: look at usage_error first. The `error.isEmpty()` guards keep a later
// check from replacing an earlier message.
CommandPlan plan_command(const ParsedLine& line) {
    CommandPlan plan;
    QString error;
    IntReader n{line, &error};
    const QString cmd = line.command->name;

    // ---- port options ----
    plan.port_patterns = line.values.value(QStringLiteral("port"));
    plan.json = line.has(QStringLiteral("json"));
    plan.single_wire = line.has(QStringLiteral("single-wire"));
    // For a command without port options these names cannot be on the line, so the fallbacks
    // apply.
    plan.framing.baud = n.get(QStringLiteral("baud"), 9600, 1, 4000000);
    plan.framing.data_bits = n.get(QStringLiteral("data-bits"), 8, 5, 8);
    const QString stop = line.value(QStringLiteral("stop-bits"), QStringLiteral("1"));
    // The text is compared, not the number, so "1.50" or "2.0" is refused although it would
    // convert.
    if (stop == QLatin1String("1") || stop == QLatin1String("1.5") || stop == QLatin1String("2"))
        plan.framing.stop_bits = stop.toDouble();
    else
        error = QStringLiteral("--stop-bits: 1, 1.5 or 2, not '%1'").arg(stop);
    // Compared in lower case and stored with a capital, so "EVEN" and "even" both reach the
    // framing as "Even".
    const QString parity = line.value(QStringLiteral("parity"), QStringLiteral("none")).toLower();
    if (parity == QLatin1String("none") || parity == QLatin1String("odd") ||
        parity == QLatin1String("even"))
        plan.framing.parity = parity.left(1).toUpper() + parity.mid(1);
    else if (error.isEmpty())
        error = QStringLiteral("--parity: none, odd or even, not '%1'").arg(parity);
    // Language 0 is Chinese, and the messages below test for it. English leaves the plan's own
    // default in place. This runs before the command's checks because some of their messages
    // depend on it.
    const QString lang = line.value(QStringLiteral("lang"), QStringLiteral("en"));
    if (lang == QLatin1String("zh"))
        plan.language = 0;
    else if (lang != QLatin1String("en") && error.isEmpty())
        error = QStringLiteral("--lang: en or zh, not '%1'").arg(lang);
    if (line.command->uses_ports && plan.port_patterns.isEmpty() && error.isEmpty())
        error = QStringLiteral("'%1' needs --port").arg(cmd);
    // Catches `--port=` and an empty quoted argument, which the list check above counts as a port.
    if (plan.port_patterns.contains(QString()) && error.isEmpty())
        error = QStringLiteral("--port: the port name is empty");

    // For commands that take no words of their own. The branches for modbus, frequency and upgrade
    // count their words themselves.
    auto no_positional = [&] {
        if (!line.positional.isEmpty() && error.isEmpty())
            error = QStringLiteral("unexpected argument '%1'").arg(line.positional.first());
    };

    // ---- the command ----
    if (cmd == QLatin1String("distance")) {
        no_positional();
        // The protocol dialog's values, as the options give them.
        DistanceJobSettings s;
        // A reference into `s`, so what is set through `p` is part of the copy that make_job
        // captures.
        DistanceSettings& p = s.protocol;
        const QString protocol = line.value(QStringLiteral("protocol"), QStringLiteral("auto"));
        // An unknown name gives no mode. Automatic then only fills the field so that the remaining
        // checks can run; the error keeps the plan from being used.
        const std::optional<DistanceMode> mode = distance_protocols::mode_named(protocol);
        p.mode = mode.value_or(DistanceMode::Automatic);
        if (!mode && error.isEmpty())
            error =
                QStringLiteral("--protocol: one of %1, not '%2'").arg(protocol_names(), protocol);
        p.cycle_seconds = n.get(QStringLiteral("period"), 500, 1, 3600000) / 1000.0;
        p.qxv_address = p.monitor_address = n.get(QStringLiteral("address"), 1, 0, 255);
        p.trigger_command =
            line.value(QStringLiteral("trigger"), QStringLiteral("01 03 01 01 00 01 D4 36"));
        // Checked whatever the protocol is, so a malformed --trigger is an error even with `auto`.
        if (!frames::hex_text_to_bytes(p.trigger_command).valid && error.isEmpty())
            error = (plan.language == 0 ? QStringLiteral("--trigger: '%1' 请输入16进制值")
                                        : QStringLiteral("--trigger: '%1' is not hexadecimal"))
                        .arg(p.trigger_command);
        // The trigger box: ticked while there is a trigger command.
        p.trigger_ticked = !p.trigger_command.trimmed().isEmpty();
        p.layout.value_count = n.get(QStringLiteral("values"), 1, 1, 4);
        // The defaults read the value of the default trigger's reply (01 03 02 hi lo crc).
        p.layout.value_bits = n.get(QStringLiteral("bits"), 16, 8, 16);
        // The reader above accepts each whole number from 8 to 16; this narrows it to the two
        // widths, so 12 passes there and is refused here.
        if (p.layout.value_bits != 8 && p.layout.value_bits != 16 && error.isEmpty())
            error = QStringLiteral("--bits: 8 or 16");
        // Counted from 0: in the reply 01 03 02 hi lo the bytes 01, 03 and 02 are at 0 to 2, so 3
        // is the high byte of the value.
        p.layout.value_offset = n.get(QStringLiteral("offset"), 3, 0, 255);
        p.layout.low_first = line.has(QStringLiteral("low-first"));
        s.count = n.get(QStringLiteral("count"), 0, 1, 100000000);
        s.seconds = n.seconds(QStringLiteral("seconds"), 0.0, 0.001, 1e7);
        s.max_loss = n.seconds(QStringLiteral("max-loss"), 100.0, 0.0, 100.0);
        // Zero can only mean "not given" here, as the readers refuse a typed 0 for both options.
        // With `--seconds 5` alone the count stays 0; only when both are missing does the limit of
        // 10 apply.
        if (s.count == 0 && s.seconds == 0.0)
            s.count = 10;
        // Captured by value, because the job is made after this function has returned and its
        // locals are gone. Each port's job starts from the same settings.
        plan.make_job = [s](const QString&, JobContext& context) {
            return std::make_unique<DistanceJob>(s, context);
        };
    } else if (cmd == QLatin1String("modbus")) {
        // value(0) gives an empty string when there is no such word, which the message below uses
        // to tell a missing subcommand from a wrong one.
        const QString sub = line.positional.value(0);
        ModbusSettings s;
        s.write = sub == QLatin1String("write");
        if (sub != QLatin1String("read") && sub != QLatin1String("write") && error.isEmpty())
            error = sub.isEmpty() ? QStringLiteral("modbus: read or write?")
                                  : QStringLiteral("modbus: read or write, not '%1'").arg(sub);
        if (line.positional.size() > 1 && error.isEmpty())
            error = QStringLiteral("unexpected argument '%1'").arg(line.positional.at(1));
        s.address = n.get(QStringLiteral("address"), 1, 0, 255);
        s.timeout = n.get(QStringLiteral("timeout"), 500, 1, 3600000) / 1000.0;
        s.passes = n.get(QStringLiteral("passes"), 1, 1, 1000000);
        s.tries = n.get(QStringLiteral("tries"), 10, 1, 1000000);
        // Returns the cleaned register number, or an empty string when it is refused. "0x100" and
        // " 100 " both become "100", so the jobs see one spelling.
        auto number_ok = [](QString text) {
            text = text.trimmed();
            if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                text = text.mid(2);
            return frames::register_number(text) ? text : QString();
        };
        if (s.write && error.isEmpty()) {
            const QString reg = number_ok(line.value(QStringLiteral("register")));
            if (reg.isEmpty())
                error = QStringLiteral("--register: a register number in hexadecimal, 0-FFFF");
            else if (!line.has(QStringLiteral("value")))
                error = QStringLiteral("modbus write needs --value");
            else if (!ModbusPoller::write_value(line.value(QStringLiteral("value"))))
                error = plan.language == 0 ? QStringLiteral("--value: 值 -32768 ~ 65535")
                                           : QStringLiteral("--value: value -32768 ~ 65535");
            // The third field is the access mark, in the wording the model rows use: 读写 means read
            // and write. It is added even after an error above, which does no harm because
            // usage_error rules the plan out.
            s.registers.push_back({reg, QString(), QStringLiteral("读写")});
            s.value = line.value(QStringLiteral("value")).trimmed();
        } else if (error.isEmpty()) {
            // Equal means both were given or neither was; exactly one source of registers is
            // allowed.
            if (line.has(QStringLiteral("model")) == line.has(QStringLiteral("registers"))) {
                error = QStringLiteral("modbus read needs --model FILE or --registers LIST");
            } else if (line.has(QStringLiteral("model"))) {
                const QString path = line.value(QStringLiteral("model"));
                // The model is read once, while planning, so a bad file is reported as a usage
                // error before a job exists, and the ports share the same list.
                const modbus_model::Model model = modbus_model::read_model(path);
                if (!model.ok || !QFileInfo(path).isFile())
                    error = QStringLiteral("--model: cannot read a model from '%1'").arg(path);
                for (const modbus_model::Row& r : model.rows) {
                    // A row whose number is not hexadecimal is never read, as on the page.
                    if (!r.value || !frames::register_number(*r.value))
                        continue;
                    // A row without a name or access mark is kept, with an empty text in its
                    // place; only the number is required.
                    s.registers.push_back(
                        {*r.value, r.name.value_or(QString()), r.rw.value_or(QString())});
                }
                // The guard keeps the "cannot read a model" message when the list is empty for
                // that reason.
                if (s.registers.empty() && error.isEmpty())
                    error = QStringLiteral("--model: '%1' has no register to read").arg(path);
            } else {
                // Order and repeats are kept as typed. An empty part counts as a bad number, so
                // "100,,102" or a comma at the end is refused, and the first bad part ends the
                // loop.
                for (const QString& part :
                     line.value(QStringLiteral("registers")).split(QLatin1Char(','))) {
                    const QString reg = number_ok(part);
                    if (reg.isEmpty()) {
                        error = QStringLiteral(
                                    "--registers: '%1' is not a register number in "
                                    "hexadecimal, 0-FFFF")
                                    .arg(part.trimmed());
                        break;
                    }
                    s.registers.push_back({reg, QString(), QString()});
                }
            }
        }
        plan.make_job = [s](const QString&, JobContext& context) {
            return std::make_unique<ModbusJob>(s, context);
        };
    } else if (cmd == QLatin1String("switch")) {
        no_positional();
        SwitchSettings s;
        s.tries = n.get(QStringLiteral("tries"), 50, 1, 1000000);
        const bool threshold = line.has(QStringLiteral("threshold"));
        const bool polarity = line.has(QStringLiteral("polarity"));
        // The same test as for --model and --registers: both or neither is an error, since one run
        // sets one thing.
        if (threshold == polarity && error.isEmpty())
            error = QStringLiteral("switch needs --threshold MM or --polarity positive|negative");
        if (threshold && error.isEmpty()) {
            const auto mm =
                parameter_frames::threshold_value(line.value(QStringLiteral("threshold")));
            if (!mm)
                error = QStringLiteral("--threshold: ") +
                        parameter_status::threshold_refused_text(plan.language);
            // The 0 stands in only when the threshold was refused, and then the error is set.
            s.millimetres = mm.value_or(0);
        }
        if (polarity && error.isEmpty()) {
            const QString p = line.value(QStringLiteral("polarity"));
            if (p != QLatin1String("positive") && p != QLatin1String("negative"))
                error = QStringLiteral("--polarity: positive or negative, not '%1'").arg(p);
            s.positive = p == QLatin1String("positive");
        }
        s.threshold = threshold;
        plan.make_job = [s](const QString&, JobContext& context) {
            return std::make_unique<SwitchJob>(s, context);
        };
    } else if (cmd == QLatin1String("frequency")) {
        FrequencySettings s;
        const QString what = line.positional.value(0);
        // Counts the action word itself. Only `divider` takes another, so `frequency auto 5` has
        // two words against one expected and "5" is reported.
        int expected_args = 1;
        if (what == QLatin1String("auto")) {
            s.run_mode = FrequencyMode::Automatic;
        } else if (what == QLatin1String("divider")) {
            s.run_mode = FrequencyMode::Divider;
            expected_args = 2;
            bool ok = false;
            // A missing N reads as an empty string, which does not convert, so `frequency divider`
            // and `frequency divider x` give the same message.
            s.divider = line.positional.value(1).toInt(&ok);
            if ((!ok || s.divider < 0 || s.divider > 99) && error.isEmpty())
                error = QStringLiteral("frequency divider N: N is a whole number from 0 to 99");
        } else if (what == QLatin1String("restore")) {
            s.run_mode = FrequencyMode::RestoreDefault;
        } else if (what == QLatin1String("query")) {
            s.run_mode = FrequencyMode::Query;
        } else if (error.isEmpty()) {
            error = QStringLiteral("frequency: auto, divider N, restore or query");
        }
        if (line.positional.size() > expected_args && error.isEmpty())
            error = QStringLiteral("unexpected argument '%1'").arg(line.positional.last());
        plan.make_job = [s](const QString&, JobContext& context) {
            return std::make_unique<FrequencyJob>(s, context);
        };
    } else if (cmd == QLatin1String("upgrade") || cmd == QLatin1String("version")) {
        // `version` runs the same job as `upgrade` with `query` set; the image, packet size, speed
        // and resume settings then keep their defaults.
        UpgradeSettings s;
        s.query = cmd == QLatin1String("version");
        s.address = n.get(QStringLiteral("address"), 255, 0, 255);
        s.connection_baud = plan.framing.baud;
        if (!s.query) {
            if (line.positional.size() != 1 && error.isEmpty())
                error = line.positional.isEmpty() ? QStringLiteral("upgrade needs the IMAGE file")
                                                  : QStringLiteral("upgrade takes one IMAGE file");
            s.image = line.positional.value(0);
            // `upgrade ""` has one positional word and so passes the count above; the empty name
            // needs a check of its own.
            if (line.positional.size() == 1 && s.image.isEmpty() && error.isEmpty())
                error = QStringLiteral("the IMAGE file name is empty");
            // The range only bounds the number; the test after it picks the four sizes, so 300
            // passes here and is refused there.
            s.packet_size = n.get(QStringLiteral("packet-size"), 1024, 128, 1024);
            if (s.packet_size != 128 && s.packet_size != 256 && s.packet_size != 512 &&
                s.packet_size != 1024 && error.isEmpty())
                error = QStringLiteral("--packet-size: 1024, 512, 256 or 128");
            // Without --speed the field keeps its default, so the check for the three speeds
            // applies only to a speed that was typed.
            if (line.has(QStringLiteral("speed"))) {
                s.speed = n.get(QStringLiteral("speed"), 0, 0, 115200);
                if (s.speed != 9600 && s.speed != 57600 && s.speed != 115200 && error.isEmpty())
                    error = QStringLiteral("--speed: 9600, 57600 or 115200");
            }
            s.resume = line.has(QStringLiteral("resume"));
            // The file is touched only when the command line is sound. Problems with it go to
            // common_error, not usage_error: the command was well formed, and the failure is the
            // same for each port.
            if (error.isEmpty()) {
                // Anything but a regular file is refused before it is opened: a FIFO would
                // wait for a writer, a device never end or read nothing.
                const QString unusable = FirmwareImage::unusable_reason(s.image);
                QFile file(s.image);
                if (!unusable.isEmpty()) {
                    plan.common_error =
                        QStringLiteral("cannot read the image %1: %2").arg(s.image, unusable);
                } else if (!file.open(QIODevice::ReadOnly)) {
                    plan.common_error = QStringLiteral("cannot read the image %1: %2")
                                            .arg(s.image, file.errorString());
                } else {
                    const QByteArray bytes = file.readAll();
                    // readAll returns whatever it got and does not report a failure itself.
                    // Without this test a file cut short by a read error would be hashed as if it
                    // were complete.
                    if (file.error() != QFileDevice::NoError)
                        plan.common_error = QStringLiteral("cannot read the image %1: %2")
                                                .arg(s.image, file.errorString());
                    else if (bytes.isEmpty())
                        plan.common_error = QStringLiteral("the image %1 is empty").arg(s.image);
                    // The job gets the path and this hash as 64 hexadecimal digits, not the bytes
                    // read here. After a read error a hash is still computed, but common_error is
                    // set beside it.
                    s.image_sha256 = QString::fromLatin1(
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
                }
            }
        } else {
            no_positional();
        }
        // The job needs its port's name, so each call fills in a copy and leaves the captured
        // settings the same for the next port.
        plan.make_job = [s](const QString& port, JobContext& context) {
            UpgradeSettings mine = s;
            mine.port = port;
            return std::make_unique<UpgradeJob>(mine, context);
        };
    } else if (cmd == QLatin1String("info") || cmd == QLatin1String("wave")) {
        no_positional();
        WaveSettings s;
        // Separates the two commands that share this job. `info` has no --install, --mode or
        // --output in its table, so those take their defaults below.
        s.waveform = cmd == QLatin1String("wave");
        s.address = n.get(QStringLiteral("address"), 255, 0, 255);
        s.tries = n.get(QStringLiteral("tries"), 5, 1, 1000000);
        s.install = line.has(QStringLiteral("install"));
        const QString mode = line.value(QStringLiteral("mode"), QStringLiteral("smart"));
        if (mode == QLatin1String("smart"))
            s.display_mode = wave_view::ViewMode::Smart;
        else if (mode == QLatin1String("compressed"))
            s.display_mode = wave_view::ViewMode::Compressed;
        else if (mode == QLatin1String("maximised"))
            s.display_mode = wave_view::ViewMode::Maximised;
        else if (error.isEmpty())
            error = QStringLiteral("--mode: smart, compressed or maximised, not '%1'").arg(mode);
        const QString output =
            line.value(QStringLiteral("output"), QStringLiteral("wave-{port}.csv"));
        // The name is filled in per port: with the default pattern /dev/ttyUSB0 writes
        // wave-ttyUSB0.csv. An --output without {port} gives each port the same name. The copy of
        // `output` is needed because replace() changes the string it is called on.
        plan.make_job = [s, output](const QString& port, JobContext& context) {
            WaveSettings mine = s;
            mine.output = QString(output).replace(QStringLiteral("{port}"), port_file_name(port));
            return std::make_unique<WaveJob>(mine, context);
        };
    } else if (cmd == QLatin1String("scan")) {
        no_positional();
        SearchOptions s;
        // The default list, set first so that it stands when --bauds is absent; the parser below
        // writes into the same field.
        s.speeds = search_rules::top_bar_speeds();
        if (line.has(QStringLiteral("bauds")) &&
            !search_rules::parse_speeds(line.value(QStringLiteral("bauds")), &s.speeds) &&
            error.isEmpty())
            error = QStringLiteral("--bauds: speeds such as 9600,115200");
        const QString range = line.value(QStringLiteral("addresses"), QStringLiteral("1-247"));
        // The default text goes through the same parser as a typed range, so both address limits
        // are set in this one place.
        if (!search_rules::parse_addresses(range, &s.first_address, &s.last_address) &&
            error.isEmpty())
            error = QStringLiteral("--addresses: a range such as 1-247, not '%1'").arg(range);
        s.scan_modbus = s.scan_qxv = !line.has(QStringLiteral("no-scan"));
        // Milliseconds on the command line, seconds in the options: 200 becomes 0.2. Unlike
        // --listen below, which accepts 0, the timeout has to be at least 1 ms.
        s.reply_timeout =
            n.get(QStringLiteral("timeout"), SearchOptions::kDefaultReplyTimeoutMs, 1, 60000) /
            1000.0;
        s.listen_seconds = n.get(QStringLiteral("listen"), 250, 0, 60000) / 1000.0;
        // The framing is passed on without --baud, because the speeds to try come from s.speeds.
        s.framing = search_rules::framing_text(plan.framing.data_bits, plan.framing.parity,
                                               plan.framing.stop_bits);
        plan.make_job = [s](const QString& port, JobContext& context) {
            SearchOptions mine = s;
            mine.port = port;
            return std::make_unique<ScanJob>(mine, context);
        };
    }
    // An empty text means the line can be run. `ports` matches no branch above, so its plan comes
    // back without make_job.
    plan.usage_error = error;
    return plan;
}
