// sensor-cli modbus read|write: its options and the job they make.
#include <QFileInfo>

#include "cli/cli_commands.h"
#include "cli/modbus_job.h"
#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"
#include "pages/modbus/modbus_poller.h"

using program_options::valued;
using program_options::ValueKind;

namespace {

// A register number in hexadecimal (with or without 0x); empty when it is none.
QString register_text(QString text) {
    // The result is the text without its prefix, so " 0x0100 " becomes "0100" and a job's output
    // shows the same form whichever way the number was typed.
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    return frames::register_number(text) ? text : QString();
}

// The checks form one chain, so only the first problem is reported. The single register pushed
// here becomes row 0, the row ModbusJob starts its write on and looks up for the read-back.
void plan_write(OptionReader& o, ModbusSettings& s) {
    const QString reg = register_text(o.text(QStringLiteral("register")));
    if (reg.isEmpty())
        o.refuse(QStringLiteral("--register: a register number in hexadecimal, 0-FFFF"));
    else if (!o.has(QStringLiteral("value")))
        o.refuse(QStringLiteral("modbus write needs --value"));
    else if (!ModbusPoller::write_value(o.text(QStringLiteral("value"))))
        o.refuse(o.language() == 0 ? QStringLiteral("--value: 值 -32768 ~ 65535")
                                   : QStringLiteral("--value: value -32768 ~ 65535"));
    s.registers.push_back({reg, QString(), QStringLiteral("读写")});
    // The value stays text because ModbusJob parses it again with the same write_value() and also
    // quotes it in its messages.
    s.value = o.text(QStringLiteral("value")).trimmed();
}

// Rows keep the order of the model file. A missing name or access mark becomes an empty string,
// and an empty name is left out of the job's output.
void plan_read_model(OptionReader& o, ModbusSettings& s) {
    const QString path = o.text(QStringLiteral("model"));
    const modbus_model::Model model = modbus_model::read_model(path);
    // The isFile() test also refuses a path that exists but is not a regular file, such as a
    // directory, whatever the model reader made of it.
    if (!model.ok || !QFileInfo(path).isFile())
        o.refuse(QStringLiteral("--model: cannot read a model from '%1'").arg(path));
    for (const modbus_model::Row& r : model.rows) {
        // A row whose number is not hexadecimal is never read, as on the page.
        if (!r.value || !frames::register_number(*r.value))
            continue;
        s.registers.push_back({*r.value, r.name.value_or(QString()), r.rw.value_or(QString())});
    }
    // A model can be read well and still leave nothing to poll, when each of its rows was skipped
    // above.
    if (s.registers.empty())
        o.refuse(QStringLiteral("--model: '%1' has no register to read").arg(path));
}

// "100,0x101, 102" gives the rows 100, 101 and 102 in that order, and a number listed twice is
// kept as two rows. An empty part, as in "100,,102", is refused like a wrong number. The first bad
// part ends the loop.
void plan_read_list(OptionReader& o, ModbusSettings& s) {
    for (const QString& part : o.text(QStringLiteral("registers")).split(QLatin1Char(','))) {
        const QString reg = register_text(part);
        if (reg.isEmpty()) {
            o.refuse(
                QStringLiteral("--registers: '%1' is not a register number in hexadecimal, 0-FFFF")
                    .arg(part.trimmed()));
            return;
        }
        s.registers.push_back({reg, QString(), QString()});
    }
}

// The options shared by both subcommands are checked first. The subcommand's own planner then adds
// the registers, and the finished settings go into the closure that makes the job.
void plan_modbus(OptionReader& o, CommandPlan& plan) {
    const QString sub = o.positional().value(0);
    ModbusSettings s;
    s.write = sub == QLatin1String("write");
    if (sub != QLatin1String("read") && sub != QLatin1String("write"))
        o.refuse(sub.isEmpty() ? QStringLiteral("modbus: read or write?")
                               : QStringLiteral("modbus: read or write, not '%1'").arg(sub));
    if (o.positional().size() > 1)
        o.refuse(QStringLiteral("unexpected argument '%1'").arg(o.positional().at(1)));
    s.address = o.integer(QStringLiteral("address"), 0, 255);
    // Typed in milliseconds, kept in seconds: 500 becomes 0.5, which the job returns from
    // cycle_seconds() as its period.
    s.timeout = o.integer(QStringLiteral("timeout"), 1, 3600000) / 1000.0;
    s.passes = o.integer(QStringLiteral("passes"), 1, 1000000);
    s.tries = o.integer(QStringLiteral("tries"), 1, 1000000);
    // The subcommand's options are looked at only when nothing was refused so far, so a model file
    // is not opened for a command that already failed.
    if (!o.failed()) {
        // For a read, the two has() results are equal when both options are given and when neither
        // is, so one comparison refuses both cases.
        if (s.write)
            plan_write(o, s);
        else if (o.has(QStringLiteral("model")) == o.has(QStringLiteral("registers")))
            o.refuse(QStringLiteral("modbus read needs --model FILE or --registers LIST"));
        else if (o.has(QStringLiteral("model")))
            plan_read_model(o, s);
        else
            plan_read_list(o, s);
    }
    // The settings are captured by value: the local ones are gone when a port opens, and each job
    // gets a copy of its own.
    plan.make_job = [s](const QString&, JobContext& context) {
        return std::make_unique<ModbusJob>(s, context);
    };
}

}  // namespace

CliCommand modbus_command() {
    // The defaults shown for the options come from ModbusSettings itself, so changing one there
    // changes the option too; its 0.5 s time-out appears as 500 ms.
    const ModbusSettings defaults;
    CliCommand c;
    c.table.name = QStringLiteral("modbus");
    c.table.synopsis = QStringLiteral("modbus read|write --port PORT [options]");
    c.table.summary =
        QStringLiteral("read registers, or write one until it is echoed and read it back");
    c.table.options = {
        valued("model", "FILE", "read: the registers of a model file (./setup/__NAME__.inf)")
            .as(ValueKind::File),
        valued("registers", "LIST", "read: register numbers in hexadecimal, e.g. 100,101,102"),
        valued("register", "HEX", "write: the register number"),
        valued("value", "V", "write: a whole number from -32768 to 65535"),
        valued("address", "N", "slave address, 0-255").with_default(defaults.address),
        valued("timeout", "MS", "how long an unanswered request waits")
            .with_default(qRound(defaults.timeout * 1000)),
        valued("passes", "N", "read: passes over the registers").with_default(defaults.passes),
        valued("tries", "N", "write: attempts before giving up").with_default(defaults.tries),
    };
    c.table.details = QStringLiteral("A read fails a port when any register went unanswered.");
    c.table.argument_words = QStringList{QStringLiteral("read"), QStringLiteral("write")};
    c.plan = plan_modbus;
    return c;
}
