#include "cli/cli_app.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QSerialPortInfo>
#include <memory>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/interrupt_signals.h"
#include "cli/port_run.h"
#include "link/clock.h"
#include "link/system_ports.h"

namespace {

int list_ports(CliOutput& out, const std::function<QStringList()>& enumerate) {
    // The window's list (its enumeration, by device name), with what the system says of each.
    const QStringList names = enumerate ? enumerate() : system_serial_ports();
    QMap<QString, QSerialPortInfo> details;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        details.insert(info.portName(), info);
    for (const QString& name : names) {
        const QSerialPortInfo info = details.value(name);
        const QString path =
            info.systemLocation().isEmpty()
                ? (name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name)
                : info.systemLocation();
        JobEvent e{QStringLiteral("port"), {}, {}};
        e.fields.insert(QStringLiteral("name"), name);
        e.fields.insert(QStringLiteral("path"), path);
        QStringList extra;
        if (!info.description().isEmpty()) {
            e.fields.insert(QStringLiteral("description"), info.description());
            extra << info.description();
        }
        if (!info.manufacturer().isEmpty()) {
            e.fields.insert(QStringLiteral("manufacturer"), info.manufacturer());
            extra << info.manufacturer();
        }
        if (!info.serialNumber().isEmpty())
            e.fields.insert(QStringLiteral("serial"), info.serialNumber());
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            const QString id = QStringLiteral("%1:%2")
                                   .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                   .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
            e.fields.insert(QStringLiteral("usb_id"), id);
            extra << id;
        }
        e.text =
            name.leftJustified(12) + QStringLiteral(" ") + path.leftJustified(16) +
            (extra.isEmpty() ? QString() : QStringLiteral(" ") + extra.join(QStringLiteral(", ")));
        out.event(QString(), e);
    }
    if (names.isEmpty() && !out.json())
        out.plain({QStringLiteral("none"), {}, QStringLiteral("无可用串口 (no serial port)")});
    return 0;
}

JobEvent error_event(const QString& reason) {
    JobEvent e{QStringLiteral("error"), {}, reason};
    e.fields.insert(QStringLiteral("error"), reason);
    return e;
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
    if (line.help) {
        streams.out((line.command ? command_help(*line.command) : program_help()).toUtf8());
        return output_failed(0);
    }
    auto usage = [&](const QString& why) {
        QString text = QStringLiteral("sensor-cli: %1\n").arg(why);
        text += line.command
                    ? QStringLiteral("Try 'sensor-cli %1 --help'.\n").arg(line.command->name)
                    : QStringLiteral("Try 'sensor-cli --help'.\n");
        streams.err(text.toUtf8());
        return 2;
    };
    if (!line.error.isEmpty())
        return usage(line.error);
    CommandPlan plan = plan_command(line);
    if (!plan.usage_error.isEmpty())
        return usage(plan.usage_error);

    CliOutput out(streams, plan.json,
                  environment.clock ? environment.clock : std::function<double()>(program_seconds));
    if (!line.command->uses_ports)
        return output_failed(list_ports(out, environment.list_ports));

    // The ports, each once, in the order named.
    QStringList ports;
    QStringList unmatched;
    for (const QString& pattern : plan.port_patterns) {
        const QStringList found = expand_port_pattern(pattern);
        if (found.isEmpty())
            unmatched << pattern;
        for (const QString& p : found)
            if (!ports.contains(p))
                ports << p;
    }
    if (line.command->name == QLatin1String("wave") && ports.size() > 1 &&
        !line.value(QStringLiteral("output"), QStringLiteral("{port}"))
             .contains(QStringLiteral("{port}")))
        return usage(QStringLiteral("--output must contain {port} when several ports are named"));

    out.set_ports(ports);
    bool any_failed = false;
    for (const QString& pattern : unmatched) {
        out.plain(error_event(QStringLiteral("unknown port: no port matches %1").arg(pattern)));
        any_failed = true;
    }
    if (!plan.common_error.isEmpty()) {
        // Nothing is sent to any port.
        for (const QString& port : ports)
            out.event(port, error_event(plan.common_error));
        return output_failed(1);
    }

    // Before any link thread starts, so that every thread leaves the signals to this one.
    InterruptSignals interrupts;
    bool interrupted = false;
    QEventLoop loop;
    std::vector<std::unique_ptr<PortRun>> runs;
    int remaining = static_cast<int>(ports.size());
    QStringList failed;
    for (const QString& port : ports) {
        PortRunOptions o;
        o.settings = plan.framing;
        o.settings.name = port;
        o.single_wire = plan.single_wire;
        o.language = plan.language;
        o.backend_factory = environment.backend_factory;
        o.clock = environment.clock;
        o.file_calls = environment.file_calls;
        auto run = std::make_unique<PortRun>(
            o, [make = plan.make_job, port](JobContext& context) { return make(port, context); });
        // Lines that cannot be written end the command: what it found would be lost.
        QObject::connect(run.get(), &PortRun::event, run.get(),
                         [&out, &loop](const QString& p, const JobEvent& e) {
                             out.event(p, e);
                             if (!out.write_error().isEmpty())
                                 loop.quit();
                         });
        QObject::connect(run.get(), &PortRun::progressed, run.get(),
                         [&out](const QString& p, const QString& t) { out.progress(p, t); });
        QObject::connect(run.get(), &PortRun::warned, run.get(),
                         [&out](const QString& p, const QString& t) { out.warning(p, t); });
        QObject::connect(run.get(), &PortRun::finished, run.get(),
                         [&](const QString& p, bool ok, const JobEvent& result) {
                             JobEvent e = result;
                             e.fields.insert(QStringLiteral("ok"), ok);
                             if (!ok)
                                 failed << p;
                             out.end_progress(p);
                             out.event(p, e);
                             if (--remaining == 0 || !out.write_error().isEmpty())
                                 loop.quit();
                         });
        runs.push_back(std::move(run));
    }
    // Ctrl+C or SIGTERM: every port stops its work as the window's stop button does and prints
    // its result, marked interrupted; the exit status is then 130, as for a shell's
    // interrupted command. A second signal changes nothing: the ports are already stopping,
    // each within its bound.
    auto interrupt_all = [&] {
        if (interrupted)
            return;
        interrupted = true;
        for (auto& run : runs)
            run->interrupt();
    };
    QObject::connect(&interrupts, &InterruptSignals::interrupted, &loop, interrupt_all);
    // Every port opens in its own link thread; a slow or failing one holds up no other. A
    // signal while ports are being opened leaves the rest unopened.
    for (auto& run : runs) {
        if (interrupts.take_pending() != 0)
            interrupt_all();
        if (!interrupted)
            run->start();
    }
    if (remaining > 0 && out.write_error().isEmpty())
        loop.exec();
    out.close_progress();
    runs.clear();  // each link thread stops and closes its port

    any_failed = any_failed || !failed.isEmpty();
    if (ports.size() + unmatched.size() > 1) {
        JobEvent e{QStringLiteral("done"), {}, {}};
        e.fields.insert(QStringLiteral("ports"), static_cast<int>(ports.size()));
        e.fields.insert(QStringLiteral("failed"), QJsonArray::fromStringList(failed + unmatched));
        e.fields.insert(QStringLiteral("ok"), !any_failed);
        e.text = QStringLiteral("%1 of %2 ports succeeded")
                     .arg(ports.size() - failed.size())
                     .arg(ports.size() + unmatched.size());
        if (!failed.isEmpty() || !unmatched.isEmpty())
            e.text +=
                QStringLiteral("; failed: ") + (failed + unmatched).join(QStringLiteral(", "));
        out.plain(e);
    }
    return output_failed(interrupted ? kInterruptedStatus : any_failed ? 1 : 0);
}
