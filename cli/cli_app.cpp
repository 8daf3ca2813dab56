#include "cli/cli_app.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/interrupt_signals.h"
#include "cli/port_run.h"
#include "cli/reading_csv.h"
#include "link/clock.h"
#include "link/network_port_name.h"
#include "link/system_ports.h"
#include "options/build_version.h"

namespace {

int list_ports(CliOutput& out, const PortEnumeration& enumerate) {
    // The window's list (its enumeration), with what the system says of each port.
    const QList<PortInfo> ports = enumerate ? enumerate() : system_serial_ports();
    for (const PortInfo& port : ports) {
        JobEvent e{QStringLiteral("port"), {}, {}};
        e.fields.insert(QStringLiteral("name"), port.name);
        e.fields.insert(QStringLiteral("path"), port.path);
        QStringList extra;
        const auto add = [&](const char* key, const QString& value, const QString& shown) {
            if (value.isEmpty())
                return;
            e.fields.insert(QString::fromLatin1(key), value);
            if (!shown.isEmpty())
                extra << shown;
        };
        add("by_id", port.by_id, port_list::by_id_name(port));
        add("description", port.description, port.description);
        add("manufacturer", port.manufacturer, port.manufacturer);
        const QString usb = port_list::usb_id(port);
        add("usb_id", usb, usb);
        if (!usb.isEmpty()) {
            e.fields.insert(QStringLiteral("vendor_id"), usb.left(4));
            e.fields.insert(QStringLiteral("product_id"), usb.mid(5));
        }
        add("serial", port.serial_number, QStringLiteral("serial:") + port.serial_number);
        e.text = extra.isEmpty() ? port.name.leftJustified(12) + QStringLiteral(" ") + port.path
                                 : port.name.leftJustified(12) + QStringLiteral(" ") +
                                       port.path.leftJustified(16) + QStringLiteral(" ") +
                                       extra.join(QStringLiteral(", "));
        out.event(QString(), e);
    }
    if (ports.isEmpty() && !out.json())
        out.plain({QStringLiteral("none"), {}, QStringLiteral("无可用串口 (no serial port)")});
    return 0;
}

JobEvent error_event(const QString& reason) {
    JobEvent e{QStringLiteral("error"), {}, reason};
    e.fields.insert(QStringLiteral("error"), reason);
    return e;
}

// The ports the patterns name, each once, in the order named: globs expanded, an adapter's
// serial:NUMBER or /dev/serial/by-id name resolved to its device.
struct NamedPorts {
    QStringList ports;
    QStringList unmatched;  // patterns that name no port, each with why
    QStringList failed_patterns;
};

bool names_an_adapter(const QString& pattern) {
    return pattern.startsWith(QLatin1String("serial:")) ||
           (!pattern.contains(QLatin1Char('/')) && !network_port::is_network_name(pattern)) ||
           pattern.startsWith(QLatin1String("/dev/serial/by-id/"));
}

NamedPorts named_ports(const QStringList& patterns, const PortEnumeration& enumerate) {
    NamedPorts named;
    std::optional<QList<PortInfo>> known;  // enumerated once, when a pattern needs it
    for (const QString& pattern : patterns) {
        QStringList found;
        if (names_an_adapter(pattern)) {
            if (!known)
                known = enumerate ? enumerate() : system_serial_ports();
            const port_list::Resolved r = port_list::resolve(pattern, *known);
            if (r.by_name && r.path.isEmpty()) {
                const QStringList serials = port_list::serial_numbers(*known);
                named.unmatched << QStringLiteral(
                                       "unknown port: no adapter has the serial number "
                                       "%1 (%2)")
                                       .arg(pattern.mid(pattern.indexOf(QLatin1Char(':')) + 1),
                                            serials.isEmpty()
                                                ? QStringLiteral("no adapter with a serial number "
                                                                 "is connected")
                                                : QStringLiteral("known: ") +
                                                      serials.join(QStringLiteral(", ")));
                named.failed_patterns << pattern;
                continue;
            }
            if (r.by_name)
                found << r.path;
        }
        if (found.isEmpty())
            found = expand_port_pattern(pattern);
        if (found.isEmpty()) {
            named.unmatched << QStringLiteral("unknown port: no port matches %1").arg(pattern);
            named.failed_patterns << pattern;
        }
        for (const QString& p : found)
            if (!named.ports.contains(p))
                named.ports << p;
    }
    return named;
}

// Runs the command's job on every port at once until each has finished, its output lines
// could not be written, or the CSV file could not; the names of the failed ports.
struct RunResult {
    QStringList failed;
    bool interrupted = false;
};

RunResult run_ports(const QStringList& ports, const CommandPlan& plan, CliOutput& out,
                    ReadingCsvLog& csv, const CliEnvironment& environment) {
    // Before any link thread starts, so that every thread leaves the signals to this one.
    InterruptSignals interrupts;
    RunResult result;
    QEventLoop loop;
    std::vector<std::unique_ptr<PortRun>> runs;
    int remaining = static_cast<int>(ports.size());
    const auto stopped = [&] { return !out.write_error().isEmpty() || !csv.error().isEmpty(); };
    for (const QString& port : ports) {
        PortRunOptions o;
        o.settings = plan.framing;
        o.settings.name = port;
        o.single_wire = plan.single_wire;
        o.language = plan.language;
        o.backend_factory = environment.backend_factory;
        o.clock = environment.clock;
        o.wall_clock = environment.wall_clock;
        o.file_calls = environment.file_calls;
        auto run = std::make_unique<PortRun>(
            o, [make = plan.make_job, port](JobContext& context) { return make(port, context); });
        // Lines that cannot be written end the command: what it found would be lost.
        QObject::connect(run.get(), &PortRun::event, run.get(),
                         [&](const QString& p, const JobEvent& e) {
                             out.event(p, e);
                             if (csv.is_open())
                                 csv.add(p, e);
                             if (stopped())
                                 loop.quit();
                         });
        QObject::connect(run.get(), &PortRun::progressed, run.get(),
                         [&out](const QString& p, const QString& t) { out.progress(p, t); });
        QObject::connect(run.get(), &PortRun::warned, run.get(),
                         [&out](const QString& p, const QString& t) { out.warning(p, t); });
        QObject::connect(run.get(), &PortRun::finished, run.get(),
                         [&](const QString& p, bool ok, const JobEvent& last) {
                             JobEvent e = last;
                             e.fields.insert(QStringLiteral("ok"), ok);
                             if (!ok)
                                 result.failed << p;
                             out.end_progress(p);
                             out.event(p, e);
                             if (--remaining == 0 || stopped())
                                 loop.quit();
                         });
        runs.push_back(std::move(run));
    }
    // Ctrl+C or SIGTERM: every port stops its work as the window's stop button does and prints
    // its result, marked interrupted; the exit status is then 130, as for a shell's
    // interrupted command. A second signal changes nothing: the ports are already stopping,
    // each within its bound.
    auto interrupt_all = [&] {
        if (result.interrupted)
            return;
        result.interrupted = true;
        for (auto& run : runs)
            run->interrupt();
    };
    QObject::connect(&interrupts, &InterruptSignals::interrupted, &loop, interrupt_all);
    // Every port opens in its own link thread; a slow or failing one holds up no other. A
    // signal while ports are being opened leaves the rest unopened.
    for (auto& run : runs) {
        if (interrupts.take_pending() != 0)
            interrupt_all();
        if (!result.interrupted)
            run->start();
    }
    if (remaining > 0 && !stopped())
        loop.exec();
    out.close_progress();
    runs.clear();  // each link thread stops and closes its port
    return result;
}

void print_summary(CliOutput& out, int ports, const QStringList& failed) {
    JobEvent e{QStringLiteral("done"), {}, {}};
    e.fields.insert(QStringLiteral("ports"), ports);
    e.fields.insert(QStringLiteral("failed"), QJsonArray::fromStringList(failed));
    e.fields.insert(QStringLiteral("ok"), failed.isEmpty());
    e.text = QStringLiteral("%1 of %2 ports succeeded").arg(ports - failed.size()).arg(ports);
    if (!failed.isEmpty())
        e.text += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
    out.plain(e);
}

}  // namespace

int run_cli(const QStringList& args, const CliEnvironment& environment) {
    CliStreams streams = environment.streams.out ? environment.streams : process_streams();
    // A line that could not be written ends the command with status 1 and says why.
    auto output_failed = [&streams](int status) {
        const QString why = streams.out_error ? streams.out_error() : QString();
        if (why.isEmpty())
            return status;
        streams.err(
            QStringLiteral("sensor-cli: cannot write to standard output: %1\n").arg(why).toUtf8());
        return 1;
    };
    const ParsedLine line = parse_command_line(args);
    if (line.version && line.error.isEmpty()) {
        streams.out(build_version::text(QStringLiteral("sensor-cli")).toUtf8());
        return output_failed(0);
    }
    if (line.help && line.error.isEmpty()) {
        streams.out((line.command ? command_help(*line.command) : program_help()).toUtf8());
        return output_failed(0);
    }
    auto usage = [&](const QString& why) {
        QString text = QStringLiteral("sensor-cli: %1\n").arg(why);
        text += line.command
                    ? QStringLiteral("Try 'sensor-cli %1 --help'.\n").arg(line.command->name())
                    : QStringLiteral("Try 'sensor-cli --help'.\n");
        streams.err(text.toUtf8());
        return 2;
    };
    if (!line.error.isEmpty())
        return usage(line.error);
    const CommandPlan plan = plan_command(line);
    if (!plan.usage_error.isEmpty())
        return usage(plan.usage_error);

    CliOutput out(streams, plan.json,
                  environment.clock ? environment.clock : std::function<double()>(program_seconds));
    if (!line.command->uses_ports())
        return output_failed(list_ports(out, environment.list_ports));

    const NamedPorts named = named_ports(plan.port_patterns, environment.list_ports);
    if (line.command->name() == QLatin1String("wave") && named.ports.size() > 1 &&
        !line.value(QStringLiteral("output"), QStringLiteral("{port}"))
             .contains(QStringLiteral("{port}")))
        return usage(QStringLiteral("--output must contain {port} when several ports are named"));
    // The CSV file before any port opens: a file that cannot be written sends nothing.
    ReadingCsvLog csv;
    if (!plan.csv_path.isEmpty() && !csv.open(plan.csv_path, plan.csv_channels)) {
        streams.err(QStringLiteral("sensor-cli: %1\n").arg(csv.error()).toUtf8());
        return 1;
    }

    out.set_ports(named.ports);
    for (const QString& why : named.unmatched)
        out.plain(error_event(why));
    if (!plan.common_error.isEmpty()) {
        // Nothing is sent to any port.
        for (const QString& port : named.ports)
            out.event(port, error_event(plan.common_error));
        csv.close();
        return output_failed(1);
    }
    const RunResult result = run_ports(named.ports, plan, out, csv, environment);
    const QStringList failed = result.failed + named.failed_patterns;
    if (named.ports.size() + named.failed_patterns.size() > 1)
        print_summary(out, static_cast<int>(named.ports.size() + named.failed_patterns.size()),
                      failed);
    int status = result.interrupted ? kInterruptedStatus : failed.isEmpty() ? 0 : 1;
    if (!csv.close() || !csv.error().isEmpty()) {
        streams.err(QStringLiteral("sensor-cli: %1\n").arg(csv.error()).toUtf8());
        status = 1;
    }
    return output_failed(status);
}
