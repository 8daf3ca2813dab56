// The commands of sensor-cli: one table of their options (the help, the man page and the bash
// completion are made from it), and how a parsed command line becomes one job per port. Each
// command's file declares its options and turns them into its job's settings. Pure apart from
// reading the files the command names (image, model).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "cli/job_context.h"
#include "link/serial_backend.h"
#include "options/option_table.h"

using CliOption = program_options::Option;

struct CommandPlan;
class OptionReader;

struct CliCommand {
    program_options::Command table;  // name, synopsis, summary, options, details
    // Turns the options into the job of each port (plan.make_job) or a usage error; null for
    // a command that opens no port.
    std::function<void(OptionReader& options, CommandPlan& plan)> plan;

    const QString& name() const { return table.name; }
    bool uses_ports() const { return table.common_options; }
};

// The program's table: its own options, the port options and every command's table.
const program_options::Program& cli_program();
const QList<CliCommand>& cli_commands();
QString program_help();
QString command_help(const CliCommand& command);

struct ParsedLine {
    const CliCommand* command = nullptr;
    QStringList positional;
    QMap<QString, QStringList> values;  // long option name -> every value given ("" for a flag)
    bool help = false;
    bool version = false;
    QString error;  // a usage error

    bool has(const QString& name) const { return values.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const {
        return values.contains(name) ? values.value(name).last() : fallback;
    }
};

// Long options (--port P, --port=P), their short forms (-p P, -pP, -j) and arguments.
ParsedLine parse_command_line(const QStringList& args);

// What a command needs on every port: the framing, the job maker, or an error that applies
// to every port (an unreadable image), or a usage error.
struct CommandPlan {
    PortSettings framing;
    bool single_wire = false;
    bool json = false;
    int language = 1;
    QStringList port_patterns;
    QString csv_path;      // distance: the readings also go to this CSV file
    int csv_channels = 1;  // the channels of its rows
    // The job of a port, made in the port's link thread once it is open.
    std::function<std::unique_ptr<CommandJob>(const QString& port, JobContext& context)> make_job;
    QString usage_error;   // exit status 2
    QString common_error;  // every port fails with it, nothing is sent (exit status 1)
};

// A command's options as its plan reads them: each by its name in the table, a value not
// given read as the table's default, so that the default the help prints is the one used.
// The first error is kept (a usage error).
class OptionReader {
  public:
    OptionReader(const ParsedLine& line, const QList<CliOption>& options, QString* error)
        : line_(line), options_(options), error_(error) {}

    bool has(const QString& name) const { return line_.has(name); }
    // The value given, else the table's default.
    QString text(const QString& name) const;
    // A whole number from `low` to `high`; a value not given is the table's default (`absent`
    // for an option without one).
    int integer(const QString& name, int low, int high, int absent = 0) const;
    // A number from `low` to `high`, as integer().
    double number(const QString& name, double low, double high, double absent = 0.0) const;
    const QStringList& positional() const { return line_.positional; }
    // An error unless there are no arguments.
    void no_arguments() const;
    void refuse(const QString& why) const;
    bool failed() const { return !error_->isEmpty(); }
    int language() const { return language_; }
    void set_language(int language) { language_ = language; }

  private:
    const CliOption& option(const QString& name) const;

    const ParsedLine& line_;
    const QList<CliOption>& options_;
    QString* error_;
    int language_ = 1;
};

CommandPlan plan_command(const ParsedLine& line);

// The ports a pattern names: a device name or path, or a glob over device paths. A glob that
// matches nothing gives nothing.
QStringList expand_port_pattern(const QString& pattern);

// The port in an output file name: its path without /dev/, every '/' as '_'.
QString port_file_name(const QString& port);

// Each command's table and plan, in its own file.
CliCommand distance_command();
CliCommand modbus_command();
CliCommand switch_command();
CliCommand frequency_command();
CliCommand upgrade_command();
CliCommand version_command();
CliCommand info_command();
CliCommand wave_command();
CliCommand scan_command();
