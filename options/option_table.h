// The options of a program as one table. Its --help text, its man page and its bash completion
// are all made from the table, so the three never disagree, and an option's default is
// declared once, beside the option, where the code that reads the option takes it from.
// Pure (QtCore only).
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace program_options {

// What an option's value is, for the shell's completion.
enum class ValueKind { Text, File, Port, Choice };

struct Option {
    QString name;           // the long name, without "--"
    QChar short_name;       // -p; null: none
    QString value;          // the value's name in the help (N, FILE); empty: a flag
    QString help;           // what it does, without its default
    QString default_value;  // printed as "(default X)"; empty: none printed
    QStringList choices;    // the values of a ValueKind::Choice
    ValueKind kind = ValueKind::Text;

    Option with_short(char letter) const;
    Option with_default(const QString& text) const;
    Option with_default(int number) const;
    Option with_choices(const QStringList& words) const;
    Option as(ValueKind kind) const;
    bool takes_value() const { return !value.isEmpty(); }
};

// An option without a value.
Option flag(const char* name, const char* help);
// An option with a value named `value`.
Option valued(const char* name, const char* value, const char* help);

// A command of a program that has commands (sensor-cli distance).
struct Command {
    QString name;
    QString synopsis;  // after the program's name
    QString summary;   // one line, lower case, no full stop
    QList<Option> options;
    QString details;             // after the options; paragraphs separated by a blank line
    bool common_options = true;  // it takes the program's common options as well
    QStringList argument_words;  // the words its arguments may be (read, write)
    bool file_argument = false;  // an argument is a file name
};

// A part of the help and the man page after the options.
struct Section {
    QString title;  // "Exit status"
    QString text;
    bool preformatted = false;  // kept line by line (examples, tables)
};

struct Program {
    QString name;
    QString summary;        // the man page's NAME line after the program's name
    QStringList usage;      // usage lines after the program's name
    QString description;    // paragraphs separated by a blank line
    QList<Option> options;  // the program's own options
    QString common_title;   // "Port options"
    QList<Option> common;   // taken by every command with common_options
    QList<Command> commands;
    QList<Section> sections;
    QStringList see_also;        // other programs' man pages: "sensor-sim"
    QStringList argument_words;  // a program without commands: its arguments' words
    bool file_argument = false;  // a program without commands: an argument is a file or device
};

// "-p, --port PORT"
QString option_label(const Option& option);
// The help line of an option: its help and "(default X)".
QString option_text(const Option& option);
// The option called `name` (long name) in `options`; null when there is none.
const Option* find(const QList<Option>& options, const QString& name);
// The option with the short name `letter`; null when there is none.
const Option* find_short(const QList<Option>& options, QChar letter);
// The options a command takes: its own, then the program's common ones.
QList<Option> options_of(const Program& program, const Command& command);

// `program --help`.
QString help_text(const Program& program);
// `program COMMAND --help`.
QString command_help_text(const Program& program, const Command& command);
// The man page, section 1, in roff. `version` is the program's version text; `date` goes in
// the title line (empty: none).
QString man_page(const Program& program, const QString& version, const QString& date);
// A bash completion script for the program: its commands, each command's options, and the
// values of those that name a file, a port or one of a few words.
QString bash_completion(const Program& program);

// `text` broken into lines of at most `width` characters, every line after the first
// indented by `indent` spaces (the first by none: it follows its label).
QString wrapped(const QString& text, int indent, int width = 79);

}  // namespace program_options
