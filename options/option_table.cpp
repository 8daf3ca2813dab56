#include "options/option_table.h"

#include <QRegularExpression>
#include <algorithm>

namespace program_options {

Option Option::with_short(char letter) const {
    Option o = *this;
    o.short_name = QLatin1Char(letter);
    return o;
}

Option Option::with_default(const QString& text) const {
    Option o = *this;
    o.default_value = text;
    return o;
}

Option Option::with_default(int number) const {
    return with_default(QString::number(number));
}

Option Option::with_choices(const QStringList& words) const {
    Option o = *this;
    o.choices = words;
    o.kind = ValueKind::Choice;
    return o;
}

Option Option::as(ValueKind value_kind) const {
    Option o = *this;
    o.kind = value_kind;
    return o;
}

Option flag(const char* name, const char* help) {
    Option o;
    o.name = QString::fromUtf8(name);
    o.help = QString::fromUtf8(help);
    return o;
}

Option valued(const char* name, const char* value, const char* help) {
    Option o = flag(name, help);
    o.value = QString::fromUtf8(value);
    return o;
}

QString option_label(const Option& option) {
    QString label;
    if (!option.short_name.isNull())
        label = QStringLiteral("-%1, ").arg(option.short_name);
    label += QStringLiteral("--") + option.name;
    if (option.takes_value())
        label += QLatin1Char(' ') + option.value;
    return label;
}

QString option_text(const Option& option) {
    if (option.default_value.isEmpty())
        return option.help;
    return QStringLiteral("%1 (default %2)").arg(option.help, option.default_value);
}

const Option* find(const QList<Option>& options, const QString& name) {
    for (const Option& o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

const Option* find_short(const QList<Option>& options, QChar letter) {
    for (const Option& o : options)
        if (!o.short_name.isNull() && o.short_name == letter)
            return &o;
    return nullptr;
}

QList<Option> options_of(const Program& program, const Command& command) {
    QList<Option> all = command.options;
    if (command.common_options)
        all += program.common;
    return all;
}

QString wrapped(const QString& text, int indent, int width) {
    QString out;
    int column = 0;
    const int room = std::max(20, width - indent);
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (column > 0 && column + 1 + word.size() > room) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            column = 0;
        } else if (column > 0) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

namespace {

constexpr int kLabelWidth = 24;

QString option_lines(const QList<Option>& options) {
    QString out;
    for (const Option& o : options) {
        const QString label = QStringLiteral("  ") + option_label(o);
        const QString text = wrapped(option_text(o), kLabelWidth + 1);
        if (label.size() > kLabelWidth)
            out += label + QLatin1Char('\n') + QString(kLabelWidth + 1, QLatin1Char(' ')) + text +
                   QLatin1Char('\n');
        else
            out += label.leftJustified(kLabelWidth + 1) + text + QLatin1Char('\n');
    }
    return out;
}

// Paragraphs separated by a blank line, each filled to the width.
QString filled(const QString& text) {
    QStringList out;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n")))
        out << wrapped(QString(paragraph).replace(QLatin1Char('\n'), QLatin1Char(' ')), 0);
    return out.join(QStringLiteral("\n\n"));
}

QString section_text(const Section& s) {
    return QStringLiteral("\n%1:\n%2\n").arg(s.title, s.preformatted ? s.text : filled(s.text));
}

QString capitalised(const QString& text) {
    return text.left(1).toUpper() + text.mid(1);
}

}  // namespace

QString help_text(const Program& program) {
    QString text;
    for (int i = 0; i < program.usage.size(); ++i)
        text += (i == 0 ? QStringLiteral("Usage: ") : QStringLiteral("       ")) + program.name +
                QLatin1Char(' ') + program.usage.at(i) + QLatin1Char('\n');
    text += QLatin1Char('\n') + filled(program.description) + QLatin1Char('\n');
    if (!program.commands.isEmpty()) {
        text += QStringLiteral("\nCommands:\n");
        for (const Command& c : program.commands)
            text +=
                QStringLiteral("  %1 %2\n").arg(c.name.leftJustified(10), wrapped(c.summary, 13));
    }
    if (!program.options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + option_lines(program.options);
    for (const Section& s : program.sections)
        text += section_text(s);
    if (!program.commands.isEmpty())
        text += QStringLiteral("\n'%1 COMMAND --help' describes a command and its options.\n")
                    .arg(program.name);
    return text;
}

QString command_help_text(const Program& program, const Command& command) {
    QString text = QStringLiteral("Usage: %1 %2\n\n%3.\n")
                       .arg(program.name, command.synopsis, capitalised(command.summary));
    if (!command.options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + option_lines(command.options);
    if (command.common_options && !program.common.isEmpty())
        text += QStringLiteral("\n%1:\n").arg(program.common_title) + option_lines(program.common);
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + filled(command.details) + QLatin1Char('\n');
    return text;
}

// ---- the man page ----

namespace {

// Text for roff: backslashes written as \e, a minus that starts an option or a range as \-,
// and a line that would start with a control character guarded.
QString roff(const QString& text) {
    QString out = QString(text).replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    static const QRegularExpression minus(QStringLiteral("(^|[\\s\\[(|'\"=,/-])-"));
    // Twice: "--" needs its second minus after the first has been replaced.
    for (int pass = 0; pass < 2; ++pass)
        out.replace(minus, QStringLiteral("\\1\\-"));
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
    return lines.join(QLatin1Char('\n'));
}

QString roff_paragraphs(const QString& text) {
    QStringList out;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n")))
        out << QStringLiteral(".PP\n") + roff(paragraph);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString roff_option(const Option& o) {
    QString label;
    if (!o.short_name.isNull())
        label = QStringLiteral("\\fB\\-%1\\fR, ").arg(o.short_name);
    // Every minus of the name is one to type.
    label += QStringLiteral("\\fB\\-\\-%1\\fR")
                 .arg(QString(o.name).replace(QLatin1Char('-'), QStringLiteral("\\-")));
    if (o.takes_value())
        label += QStringLiteral(" \\fI%1\\fR").arg(roff(o.value));
    // A list without blanks (2400,4800,...) may break after a comma.
    const QString text =
        roff(option_text(o))
            .replace(QRegularExpression(QStringLiteral(",(?=\\S)")), QStringLiteral(",\\:"));
    return QStringLiteral(".TP\n%1\n%2\n").arg(label, text);
}

QString roff_options(const QList<Option>& options) {
    QString out;
    for (const Option& o : options)
        out += roff_option(o);
    return out;
}

QString roff_section(const Section& s) {
    QString out = QStringLiteral(".SH %1\n").arg(roff(s.title.toUpper()));
    if (s.preformatted)
        return out + QStringLiteral(".PP\n.nf\n") + roff(s.text) + QStringLiteral("\n.fi\n");
    return out + roff_paragraphs(s.text);
}

}  // namespace

QString man_page(const Program& program, const QString& version, const QString& date) {
    QString page = QStringLiteral(".\\\" Made from the program's option table; do not edit.\n");
    page += QStringLiteral(".TH \"%1\" 1 \"%2\" \"%3\" \"User Commands\"\n")
                .arg(program.name.toUpper(), date, version);
    page += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(roff(program.name), roff(program.summary));
    page += QStringLiteral(".SH SYNOPSIS\n");
    for (int i = 0; i < program.usage.size(); ++i)
        page += (i == 0 ? QString() : QStringLiteral(".br\n")) +
                QStringLiteral(".B %1\n%2\n").arg(roff(program.name), roff(program.usage.at(i)));
    page += QStringLiteral(".SH DESCRIPTION\n") + roff_paragraphs(program.description);
    if (!program.options.isEmpty())
        page += QStringLiteral(".SH OPTIONS\n") + roff_options(program.options);
    if (!program.commands.isEmpty()) {
        page += QStringLiteral(".SH COMMANDS\n");
        for (const Command& c : program.commands) {
            page += QStringLiteral(".SS \"%1\"\n")
                        .arg(roff(program.name + QLatin1Char(' ') + c.synopsis));
            page += QStringLiteral(".PP\n%1.\n").arg(roff(capitalised(c.summary)));
            if (!c.details.isEmpty())
                page += roff_paragraphs(c.details);
            if (!c.options.isEmpty())
                page += roff_options(c.options);
            if (c.common_options && !program.common.isEmpty())
                page += QStringLiteral(".PP\nand the %1 below.\n")
                            .arg(roff(program.common_title.toLower()));
        }
    }
    if (!program.common.isEmpty())
        page += QStringLiteral(".SH %1\n").arg(roff(program.common_title.toUpper())) +
                roff_options(program.common);
    for (const Section& s : program.sections)
        page += roff_section(s);
    if (!program.see_also.isEmpty()) {
        QStringList refs;
        for (const QString& name : program.see_also)
            refs << QStringLiteral("\\fB%1\\fR(1)").arg(roff(name));
        page += QStringLiteral(".SH \"SEE ALSO\"\n") + refs.join(QStringLiteral(",\n")) +
                QLatin1Char('\n');
    }
    return page;
}

// ---- the bash completion ----

namespace {

QString function_name(const Program& program) {
    return QLatin1Char('_') + QString(program.name).replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString words_of(const QList<Option>& options) {
    QStringList words;
    for (const Option& o : options) {
        if (!o.short_name.isNull())
            words << QStringLiteral("-%1").arg(o.short_name);
        words << QStringLiteral("--") + o.name;
    }
    return words.join(QLatin1Char(' '));
}

// The case branches that complete the value of the option before the cursor.
QString value_cases(const Program& program, const QList<Option>& options) {
    QString out;
    QStringList plain;
    for (const Option& o : options) {
        if (!o.takes_value())
            continue;
        QString pattern = QStringLiteral("--") + o.name;
        if (!o.short_name.isNull())
            pattern = QStringLiteral("-%1|").arg(o.short_name) + pattern;
        switch (o.kind) {
            case ValueKind::File:
                out += QStringLiteral(
                           "                %1) COMPREPLY=($(compgen -f -- \"$cur\")); "
                           "compopt -o filenames 2>/dev/null; return 0 ;;\n")
                           .arg(pattern);
                break;
            case ValueKind::Port:
                out += QStringLiteral(
                           "                %1) COMPREPLY=($(compgen -W \"$(%2_ports)\" "
                           "-- \"$cur\")); return ;;\n")
                           .arg(pattern, function_name(program));
                break;
            case ValueKind::Choice:
                out += QStringLiteral(
                           "                %1) COMPREPLY=($(compgen -W \"%2\" -- "
                           "\"$cur\")); return ;;\n")
                           .arg(pattern, o.choices.join(QLatin1Char(' ')));
                break;
            case ValueKind::Text:
                plain << pattern;
                break;
        }
    }
    // A value to type: nothing is offered.
    if (!plain.isEmpty())
        out += QStringLiteral("                %1) return ;;\n").arg(plain.join(QLatin1Char('|')));
    return out;
}

QString branch(const Program& program, const QList<Option>& options, const QStringList& arguments,
               bool file_argument) {
    QString out = QStringLiteral("            case \"$prev\" in\n") +
                  value_cases(program, options) + QStringLiteral("            esac\n");
    out += QStringLiteral("            options=\"%1\"\n").arg(words_of(options));
    if (!arguments.isEmpty())
        out +=
            QStringLiteral("            arguments=\"%1\"\n").arg(arguments.join(QLatin1Char(' ')));
    if (file_argument)
        out += QStringLiteral("            files=1\n");
    return out;
}

}  // namespace

QString bash_completion(const Program& program) {
    const QString fn = function_name(program);
    QString s = QStringLiteral("# bash completion for %1, made from its option table.\n\n")
                    .arg(program.name);
    s += QStringLiteral(
             "%1_ports()\n{\n"
             "    compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyS*'\n"
             "    compgen -G '/dev/serial/by-id/*'\n}\n\n")
             .arg(fn);
    s += QStringLiteral("%1()\n{\n").arg(fn);
    s += QStringLiteral(
        "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "    local command=\"\" options=\"\" arguments=\"\" files=0 i\n");
    if (!program.commands.isEmpty())
        s += QStringLiteral(
            "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
            "        case \"${COMP_WORDS[i]}\" in\n"
            "            -*) ;;\n"
            "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
            "        esac\n"
            "    done\n");
    s += QStringLiteral("    case \"$command\" in\n        \"\")\n");
    if (program.commands.isEmpty()) {
        s += branch(program, program.options, program.argument_words, program.file_argument);
    } else {
        QStringList names;
        for (const Command& c : program.commands)
            names << c.name;
        s += QStringLiteral("            options=\"%1\"\n            arguments=\"%2\"\n")
                 .arg(words_of(program.options), names.join(QLatin1Char(' ')));
    }
    s += QStringLiteral("            ;;\n");
    for (const Command& c : program.commands)
        s += QStringLiteral("        %1)\n").arg(c.name) +
             branch(program, options_of(program, c), c.argument_words, c.file_argument) +
             QStringLiteral("            ;;\n");
    s += QStringLiteral("    esac\n");
    s += QStringLiteral(
        "    if [[ \"$cur\" == -* || ( -z \"$arguments\" && $files -eq 0 ) ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "    else\n"
        "        COMPREPLY=($(compgen -W \"$arguments\" -- \"$cur\"))\n"
        "        if [[ $files -eq 1 ]]; then\n"
        "            COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        "            compopt -o filenames 2>/dev/null || true\n"
        "        fi\n"
        "    fi\n"
        "}\n\n");
    s += QStringLiteral("complete -F %1 %2\n").arg(fn, program.name);
    return s;
}

}  // namespace program_options
