// The commands of sensor-cli: their options, their help, and how a parsed command line becomes
// one job per port. Pure apart from reading the files the command names (image, model).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "cli/job_context.h"
#include "link/serial_backend.h"

struct CliOption {
    QString name;
    QString value;  // empty: a flag
    QString help;
};

struct CliCommand {
    QString name;
    QString synopsis;
    QString summary;
    QList<CliOption> options;
    QString details = QString();
    bool uses_ports = true;
};

const QList<CliCommand>& cli_commands();
const QList<CliOption>& cli_port_options();
QString program_help();
QString command_help(const CliCommand& command);

struct ParsedLine {
    const CliCommand* command = nullptr;
    QStringList positional;
    QMap<QString, QStringList> values;  // option -> every value given ("" for a flag)
    bool help = false;
    QString error;  // a usage error

    bool has(const QString& name) const { return values.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const {
        return values.contains(name) ? values.value(name).last() : fallback;
    }
};

ParsedLine parse_command_line(const QStringList& args);

// What a command needs on every port: the framing, the job maker, or an error that applies
// to every port (an unreadable image), or a usage error.
struct CommandPlan {
    PortSettings framing;
    bool single_wire = false;
    bool json = false;
    int language = 1;
    QStringList port_patterns;
    // The job of a port, made in the port's link thread once it is open.
    std::function<std::unique_ptr<CommandJob>(const QString& port, JobContext& context)> make_job;
    QString usage_error;   // exit status 2
    QString common_error;  // every port fails with it, nothing is sent (exit status 1)
};

CommandPlan plan_command(const ParsedLine& line);

// The ports a pattern names: a device name or path, or a glob over device paths. A glob that
// matches nothing gives nothing.
QStringList expand_port_pattern(const QString& pattern);
