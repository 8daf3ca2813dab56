// sensor-cli distance: its options and the job they make.
#include "cli/cli_commands.h"
#include "cli/distance_job.h"
#include "frames/frames.h"

using program_options::flag;
using program_options::valued;
using program_options::ValueKind;

namespace {

// Both the choices of --protocol and the refusal in plan_distance() take their names from here, so
// a protocol added to the table shows up in the two of them together.
QStringList protocol_names() {
    QStringList names;
    for (const DistanceProtocol& p : distance_protocols::table())
        names << QString::fromUtf8(p.command_name);
    return names;
}

// Rounds instead of truncating, so a product that lands a hair under 300 still gives 300 and the
// help prints the whole number that was meant.
int milliseconds(double seconds) {
    return qRound(seconds * 1000);
}

// The options as the protocol dialog's values.
void plan_distance(OptionReader& o, CommandPlan& plan) {
    // A refusal does not leave this function: the reader keeps the first error and the remaining
    // options are still read. The order of the checks therefore decides which mistake the user is
    // told about, with a stray argument first.
    o.no_arguments();
    DistanceJobSettings s;
    DistanceSettings& p = s.protocol;
    const QString protocol = o.text(QStringLiteral("protocol"));
    const std::optional<DistanceMode> mode = distance_protocols::mode_named(protocol);
    // The fallback just keeps the settings usable while the rest is read; an unknown name is
    // refused right below.
    p.mode = mode.value_or(DistanceMode::Automatic);
    if (!mode)
        o.refuse(QStringLiteral("--protocol: one of %1, not '%2'")
                     .arg(protocol_names().join(QLatin1Char('|')), protocol));
    // Whole milliseconds from 1 ms to an hour become seconds; dividing by 1000.0 keeps the
    // fraction, so 250 gives 0.25.
    p.cycle_seconds = o.integer(QStringLiteral("period"), 1, 3600000) / 1000.0;
    // One option fills both addresses, whichever protocol is chosen.
    p.qxv_address = p.monitor_address = o.integer(QStringLiteral("address"), 0, 255);
    p.trigger_command = o.text(QStringLiteral("trigger"));
    if (!frames::hex_text_to_bytes(p.trigger_command).valid)
        o.refuse((o.language() == 0 ? QStringLiteral("--trigger: '%1' 请输入16进制值")
                                    : QStringLiteral("--trigger: '%1' is not hexadecimal"))
                     .arg(p.trigger_command));
    // The trigger box: ticked while there is a trigger command.
    p.trigger_ticked = !p.trigger_command.trimmed().isEmpty();
    // The layout options are checked whatever the protocol, so a bad --values is refused even when
    // the protocol is not custom.
    p.layout.value_count = o.integer(QStringLiteral("values"), 1, 4);
    // The range alone would let 12 through, so the test below narrows it to the two widths.
    p.layout.value_bits = o.integer(QStringLiteral("bits"), 8, 16);
    if (p.layout.value_bits != 8 && p.layout.value_bits != 16)
        o.refuse(QStringLiteral("--bits: 8 or 16"));
    p.layout.value_offset = o.integer(QStringLiteral("offset"), 0, 255);
    p.layout.low_first = o.has(QStringLiteral("low-first"));
    // The option has no default, so leaving it out gives 0.0, which the job takes as no time
    // limit. A typed 0 is refused, being below 0.001.
    s.seconds = o.number(QStringLiteral("seconds"), 0.001, 1e7);
    // Without --seconds the count has its default; with it, no count unless given.
    s.count = s.seconds > 0 && !o.has(QStringLiteral("count"))
                  ? 0
                  : o.integer(QStringLiteral("count"), 1, 100000000);
    s.max_loss = o.number(QStringLiteral("max-loss"), 0.0, 100.0);
    // Asking has() first tells an empty file name, which is an error, from no --csv at all.
    if (o.has(QStringLiteral("csv"))) {
        plan.csv_path = o.text(QStringLiteral("csv"));
        if (plan.csv_path.isEmpty())
            o.refuse(QStringLiteral("--csv: the file name is empty"));
        // A throwaway machine works out how many channels the chosen protocol shows. DistanceJob
        // gets its channel count in the same way, so the rows are as wide as its readings.
        DistanceMachine machine;
        machine.apply(p);
        plan.csv_channels = machine.displays();
    }
    // The settings are captured by value because the lambda runs later, once for each port in that
    // port's link thread, when this function's locals are gone.
    plan.make_job = [s](const QString&, JobContext& context) {
        return std::make_unique<DistanceJob>(s, context);
    };
}

}  // namespace

// Builds the option table and attaches plan_distance() to it. Defaults come from
// default-constructed settings rather than literals, and the reader falls back on this same table,
// so the help and the run agree. The plan looks options up by their long names, so renaming one
// here means renaming it there too.
CliCommand distance_command() {
    const DistanceSettings page;  // the distance page's defaults
    const DistanceJobSettings job;
    CliCommand c;
    c.table.name = QStringLiteral("distance");
    c.table.synopsis =
        QStringLiteral("distance --port PORT [--protocol P] [--count N | --seconds S] [options]");
    c.table.summary = QStringLiteral("read distances in any of the seven protocols");
    c.table.options = {
        valued("protocol", "P",
               "auto (the sensor sends on its own), triggered (FF every period), modbus (reads "
               "register 0100 while --trigger is not empty), qxv, four-auto, four-triggered, "
               "custom")
            .with_choices(protocol_names())
            .with_default(QString::fromUtf8(distance_protocols::table().front().command_name)),
        valued("period", "MS", "command period in milliseconds")
            .with_default(milliseconds(page.cycle_seconds)),
        valued("address", "N", "QXV address and Modbus monitor address, 0-255")
            .with_default(page.qxv_address),
        valued("trigger", "HEX",
               "the command: custom sends it every period, modbus reads register 0100 with it; "
               "empty: only listen")
            .with_default(QString::fromLatin1(kDefaultTriggerCommand)),
        valued("values", "N", "custom: values in the reply, 1-4")
            .with_default(page.layout.value_count),
        valued("bits", "N", "custom: bits per value, 8 or 16")
            .with_default(page.layout.value_bits)
            .with_choices({"8", "16"}),
        valued("offset", "N", "custom: offset of the first value, 0-255")
            .with_default(page.layout.value_offset),
        flag("low-first", "custom: 16-bit values travel low byte first"),
        valued("count", "N",
               "stop after N readings (commands, for a protocol that sends them); without "
               "--seconds the default applies")
            .with_default(DistanceJobSettings::kDefaultCount),
        valued("seconds", "S", "stop after S seconds"),
        valued("max-loss", "PCT",
               "fail a port whose share of missing replies is above PCT (100: only a port "
               "without any reading fails)")
            .with_default(QString::number(job.max_loss)),
        valued("csv", "FILE",
               "also write every reading to FILE as CSV: the UTC time, the port, the sequence "
               "number and every channel, one row per reading (all ports in one file)")
            .as(ValueKind::File),
    };
    // The 3 s and three periods repeat listen_timeout() in the job; change them together.
    c.table.details = QStringLiteral(
        "Each reading is a line with its sequence number, its UTC time and its values; at the "
        "end each port gives a summary: readings, missing replies (loss %) and "
        "min/max/mean/standard deviation per channel. A protocol that only listens fails after "
        "3 s (or three periods) without a reading.");
    c.plan = plan_distance;
    return c;
}
