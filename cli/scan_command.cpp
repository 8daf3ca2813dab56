// sensor-cli scan: its options and the job they make.
#include "cli/cli_commands.h"
#include "cli/scan_job.h"

using program_options::flag;
using program_options::valued;

namespace {

// Reads the options once into one SearchOptions, then leaves a factory in the plan that makes a
// job for each port from it. The framing is taken from the plan, so it must already be filled in
// when this runs.
void plan_scan(OptionReader& o, CommandPlan& plan) {
    o.no_arguments();
    SearchOptions s;
    if (!search_rules::parse_speeds(o.text(QStringLiteral("bauds")), &s.speeds))
        o.refuse(QStringLiteral("--bauds: speeds such as 9600,115200"));
    const QString range = o.text(QStringLiteral("addresses"));
    if (!search_rules::parse_addresses(range, &s.first_address, &s.last_address))
        o.refuse(QStringLiteral("--addresses: a range such as 1-247, not '%1'").arg(range));
    // One flag governs both address scans; they cannot be switched off separately here.
    s.scan_modbus = s.scan_qxv = !o.has(QStringLiteral("no-scan"));
    // The options are whole milliseconds and the job counts in seconds, so 250 becomes 0.25. The
    // timeout must be at least 1, while listen also accepts 0.
    s.reply_timeout = o.integer(QStringLiteral("timeout"), 1, 60000) / 1000.0;
    s.listen_seconds = o.integer(QStringLiteral("listen"), 0, 60000) / 1000.0;
    s.framing = search_rules::framing_text(plan.framing.data_bits, plan.framing.parity,
                                           plan.framing.stop_bits);
    // The settings are captured by value because s is gone once this function returns and the
    // factory is called later. Each call fills in the port on its own copy, so jobs for several
    // ports share no settings.
    plan.make_job = [s](const QString& port, JobContext& context) {
        SearchOptions mine = s;
        mine.port = port;
        return std::make_unique<ScanJob>(mine, context);
    };
}

}  // namespace

CliCommand scan_command() {
    // A default-built SearchOptions supplies the address range and listening time shown as
    // defaults, so these follow the struct when it changes.
    const SearchOptions defaults;
    QStringList speeds;  // the top bar's speed list
    for (int baud : search_rules::top_bar_speeds())
        speeds << QString::number(baud);
    CliCommand c;
    c.table.name = QStringLiteral("scan");
    c.table.synopsis =
        QStringLiteral("scan --port PORT [--bauds LIST] [--addresses RANGE] [--timeout MS]");
    c.table.summary = QStringLiteral("search for sensors of unknown speed, protocol and address");
    // plan_scan reads the valued options without asking whether they were given, so each one needs
    // a default here, written in the form a user would type. The listening time is held in seconds
    // and is turned back into milliseconds; rounding keeps a product just below a whole number
    // from losing one.
    c.table.options = {
        valued("bauds", "LIST", "speeds to try, most common first")
            .with_default(speeds.join(QLatin1Char(','))),
        valued("addresses", "RANGE", "Modbus and QXV addresses to scan")
            .with_default(
                QStringLiteral("%1-%2").arg(defaults.first_address).arg(defaults.last_address)),
        flag("no-scan", "skip the address scans: only the unaddressed questions"),
        valued("timeout", "MS", "how long a question waits beyond its time on the line")
            .with_default(SearchOptions::kDefaultReplyTimeoutMs),
        valued("listen", "MS", "how long it listens for a sensor sending on its own")
            .with_default(qRound(defaults.listen_seconds * 1000)),
    };
    c.table.details = QStringLiteral(
        "At each speed it listens, then asks only what changes nothing: the distance trigger "
        "FF, a Modbus read of register 0100, the QXV query, the information request and the "
        "bootloader's version query. At a speed that answered it scans the Modbus and QXV "
        "addresses. One 'found' line per sensor, with every protocol it answered and its "
        "addresses; the port's result says how the search ended. A speed the port or its server "
        "refuses is skipped and named. A tcp:// port is searched once, at the server's speed. "
        "Exit status 1 for a port that found nothing.");
    c.plan = plan_scan;
    return c;
}
