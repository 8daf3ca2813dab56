// sensor-cli info and wave: their options and the jobs they make.
#include "cli/cli_commands.h"
#include "cli/wave_job.h"

using program_options::flag;
using program_options::valued;
using program_options::ValueKind;

namespace {

// Used unless --output is given; plan_wave_job fills in {port} per port.
const char* const kOutputDefault = "wave-{port}.csv";

// Reads the options once and leaves behind a factory that builds one WaveJob per port. `waveform`
// also decides which options are read: mode, install and output are declared by wave_command
// alone, so info must not ask for them.
void plan_wave_job(OptionReader& o, CommandPlan& plan, bool waveform) {
    o.no_arguments();
    WaveSettings s;
    s.waveform = waveform;
    s.address = o.integer(QStringLiteral("address"), 0, 255);
    s.tries = o.integer(QStringLiteral("tries"), 1, 1000000);
    QString output;
    if (waveform) {
        s.install = o.has(QStringLiteral("install"));
        const QString mode = o.text(QStringLiteral("mode"));
        // These names must match the with_choices list in wave_command: a mode added only there
        // would still be refused here.
        if (mode == QLatin1String("smart"))
            s.display_mode = wave_view::ViewMode::Smart;
        else if (mode == QLatin1String("compressed"))
            s.display_mode = wave_view::ViewMode::Compressed;
        else if (mode == QLatin1String("maximised"))
            s.display_mode = wave_view::ViewMode::Maximised;
        else
            o.refuse(QStringLiteral("--mode: smart, compressed or maximised, not '%1'").arg(mode));
        output = o.text(QStringLiteral("output"));
    }
    // Settings and output pattern are captured by value, because this function's locals are gone
    // by the time a job is made.
    plan.make_job = [s, output](const QString& port, JobContext& context) {
        WaveSettings mine = s;
        // replace() edits in place, so it works on a copy and the pattern keeps its {port} for the
        // next port. If port_file_name gives "ttyUSB0", the default becomes "wave-ttyUSB0.csv".
        mine.output = QString(output).replace(QStringLiteral("{port}"), port_file_name(port));
        return std::make_unique<WaveJob>(mine, context);
    };
}

// The defaults come from WaveSettings (address 255, 5 tries), so the option table and the struct
// cannot drift apart. wave_command inserts by position and relies on address being first.
QList<CliOption> shared_options() {
    const WaveSettings defaults;
    return {valued("address", "N", "module address, 0-255").with_default(defaults.address),
            valued("tries", "N", "requests of each kind before giving up")
                .with_default(defaults.tries)};
}

}  // namespace

CliCommand info_command() {
    CliCommand c;
    c.table.name = QStringLiteral("info");
    c.table.synopsis = QStringLiteral("info --port PORT [--address N]");
    c.table.summary =
        QStringLiteral("read the sensor's identity: model, versions, temperature, values");
    c.table.options = shared_options();
    c.plan = [](OptionReader& o, CommandPlan& plan) { plan_wave_job(o, plan, false); };
    return c;
}

CliCommand wave_command() {
    CliCommand c;
    c.table.name = QStringLiteral("wave");
    c.table.synopsis = QStringLiteral("wave --port PORT [--output FILE] [options]");
    c.table.summary = QStringLiteral("write the echo waveform (figures and samples) as CSV");
    c.table.options = shared_options();
    // Inserting at 1, 2 and 3 gives the order address, mode, install, output, tries. Reordering
    // these calls or the shared list changes that order.
    c.table.options.insert(1, valued("mode", "M", "smart, compressed or maximised")
                                  .with_default(QStringLiteral("smart"))
                                  .with_choices({"smart", "compressed", "maximised"}));
    c.table.options.insert(2, flag("install", "request the waveform in install mode"));
    c.table.options.insert(
        3, valued("output", "FILE", "the CSV file; {port} is replaced by the port's name")
               .with_default(QString::fromLatin1(kOutputDefault))
               .as(ValueKind::File));
    c.plan = [](OptionReader& o, CommandPlan& plan) { plan_wave_job(o, plan, true); };
    return c;
}
