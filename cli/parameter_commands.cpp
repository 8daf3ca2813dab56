// sensor-cli switch and frequency: their options and the jobs they make.
#include "cli/cli_commands.h"
#include "cli/parameter_jobs.h"
#include "frames/parameter_frames.h"
#include "pages/parameters/parameter_status.h"

using program_options::valued;

namespace {

// Chooses one of the two settings and reads only that option's value; the other keeps its default
// in SwitchSettings.
void plan_switch(OptionReader& o, CommandPlan& plan) {
    o.no_arguments();
    SwitchSettings s;
    s.tries = o.integer(QStringLiteral("tries"), 1, 1000000);
    const bool threshold = o.has(QStringLiteral("threshold"));
    const bool polarity = o.has(QStringLiteral("polarity"));
    // Equal flags mean that both options were given or neither was, and a job sets exactly one of
    // them.
    if (threshold == polarity)
        o.refuse(QStringLiteral("switch needs --threshold MM or --polarity positive|negative"));
    if (threshold && !o.failed()) {
        const auto mm = parameter_frames::threshold_value(o.text(QStringLiteral("threshold")));
        if (!mm)
            o.refuse(QStringLiteral("--threshold: ") +
                     parameter_status::threshold_refused_text(o.language()));
        // The 0 is used only after the refusal above; a valid threshold is taken as parsed.
        s.millimetres = mm.value_or(0);
    }
    if (polarity && !o.failed()) {
        const QString p = o.text(QStringLiteral("polarity"));
        if (p != QLatin1String("positive") && p != QLatin1String("negative"))
            o.refuse(QStringLiteral("--polarity: positive or negative, not '%1'").arg(p));
        s.positive = p == QLatin1String("positive");
    }
    // This flag tells SwitchJob which setting to send, which confirmation to wait for and which
    // field to report.
    s.threshold = threshold;
    plan.make_job = [s](const QString&, JobContext& context) {
        return std::make_unique<SwitchJob>(s, context);
    };
}

// The first word selects the mode. It counts as an argument itself, so one argument is expected
// for each mode but the divider, which takes two.
void plan_frequency(OptionReader& o, CommandPlan& plan) {
    FrequencySettings s;
    const QString what = o.positional().value(0);
    int expected_args = 1;
    if (what == QLatin1String("auto")) {
        s.run_mode = FrequencyMode::Automatic;
    } else if (what == QLatin1String("divider")) {
        s.run_mode = FrequencyMode::Divider;
        expected_args = 2;
        bool ok = false;
        // A missing number reads as an empty string, which toInt() rejects, so "divider" alone
        // gets the same message as "divider 100".
        s.divider = o.positional().value(1).toInt(&ok);
        if (!ok || s.divider < 0 || s.divider > 99)
            o.refuse(QStringLiteral("frequency divider N: N is a whole number from 0 to 99"));
    } else if (what == QLatin1String("restore")) {
        s.run_mode = FrequencyMode::RestoreDefault;
    } else if (what == QLatin1String("query")) {
        s.run_mode = FrequencyMode::Query;
    } else {
        o.refuse(QStringLiteral("frequency: auto, divider N, restore or query"));
    }
    // "divider 12" has the two arguments allowed; "divider 12 5" has three and is refused naming
    // '5', the last one. "auto 5" is refused in the same way.
    if (o.positional().size() > expected_args)
        o.refuse(QStringLiteral("unexpected argument '%1'").arg(o.positional().last()));
    // The job keeps a copy of the settings, since the ones here end with this function.
    plan.make_job = [s](const QString&, JobContext& context) {
        return std::make_unique<FrequencyJob>(s, context);
    };
}

}  // namespace

CliCommand switch_command() {
    CliCommand c;
    c.table.name = QStringLiteral("switch");
    c.table.synopsis =
        QStringLiteral("switch --port PORT (--threshold MM | --polarity positive|negative)");
    c.table.summary = QStringLiteral("set the switch output's threshold or polarity");
    // The help text for the tries takes its interval from SwitchJob::kCycleSeconds and its default
    // from SwitchSettings, so it follows a change of either.
    c.table.options = {
        valued("threshold", "MM", "threshold in millimetres, 0-65535"),
        valued("polarity", "P", "positive or negative").with_choices({"positive", "negative"}),
        valued("tries", "N",
               QStringLiteral("frames (one every %1 s) before giving up")
                   .arg(SwitchJob::kCycleSeconds)
                   .toUtf8()
                   .constData())
            .with_default(SwitchSettings().tries),
    };
    c.plan = plan_switch;
    return c;
}

CliCommand frequency_command() {
    CliCommand c;
    c.table.name = QStringLiteral("frequency");
    c.table.synopsis = QStringLiteral("frequency auto|divider N|restore|query --port PORT");
    c.table.summary = QStringLiteral(
        "select the transmit frequency automatically or by divider, restore the default, or "
        "query it");
    // By this rule a divider of 12 gives 4800/12 = 400 hundredths, which is 4 MHz.
    c.table.details = QStringLiteral(
        "One frame a second; ten unanswered frames end it with \"no answer\". divider N: 0-99, "
        "the frequency 4800/N hundredths of MHz.");
    // These words repeat the modes plan_frequency() compares against; a new mode has to be added
    // in both places.
    c.table.argument_words = QStringList{QStringLiteral("auto"), QStringLiteral("divider"),
                                         QStringLiteral("restore"), QStringLiteral("query")};
    c.plan = plan_frequency;
    return c;
}
