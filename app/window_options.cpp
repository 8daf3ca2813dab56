/*
 * Builds the description of the two window programs and answers the arguments that only ask for
 * text. Both programs share one table function, which switches the name, summary, usage and device
 * arguments on a single demo flag. The answering function builds that table first, then scans the
 * raw arguments and takes its text from the table, so it needs no application object.
 */
#include "app/window_options.h"

#include "options/build_version.h"

namespace window_options {

using program_options::flag;

program_options::Program table(Program program) {
    const bool demo = program == Program::Demo;
    program_options::Program p;
    p.name = demo ? QStringLiteral("sensor-assistant-demo") : QStringLiteral("sensor-assistant");
    p.summary = demo ? QStringLiteral("Sensor Assistant with simulated sensors in its port list")
                     : QStringLiteral(
                           "install, test, configure and upgrade ultrasonic distance "
                           "sensors over a serial line");
    p.usage =
        demo ? QStringList{QStringLiteral("[Qt options] [DEVICE...]"),
                           QStringLiteral("--help | --version")}
             : QStringList{QStringLiteral("[Qt options]"), QStringLiteral("--help | --version")};
    p.description = QStringLiteral(
        "The desktop program (Chinese and English) with which technicians install, test, "
        "configure and upgrade ultrasonic distance sensors connected through a serial adapter "
        "or a serial device server: live distance readings and their trend, Modbus registers, "
        "switch-output and frequency settings, a serial terminal, firmware upgrades, the echo "
        "waveform and a search for sensors of unknown speed and address.\n\n"
        "The port box lists the system's serial ports; the tooltip of each names the adapter "
        "(its /dev/serial/by-id name, USB ids, maker, description and serial number).\n\n"
        "It keeps config.ini, the sensor models (setup/) and the capture files (save/) in the "
        "folder it is started in; sensor-assistant-launch starts it in a folder of its own in "
        "the documents folder.");
    // Appended to the shared text, so this must stay after the assignment above; the leading blank
    // line starts a new paragraph.
    if (demo)
        p.description += QStringLiteral(
            "\n\nThe demo adds simulated sensors to the port list, served on new "
            "pseudo-terminals: 'sensor' (answers triggers, QXV, Modbus, settings, upgrades and "
            "the waveform), 'auto' (sends a distance every 200 ms), 'four' and 'four-auto' (four "
            "distances). Device paths given as arguments are listed instead.");
    // These entries only describe the options. The matching in answer() compares its own literals,
    // so a new or renamed option has to be changed in both places.
    p.options = {flag("help", "show this help and end").with_short('h'),
                 flag("version", "show the version and the commit it was built from, and end")
                     .with_short('V')};
    p.sections = {{QStringLiteral("Qt options"),
                   QStringLiteral("The window also takes Qt's own options, such as -platform "
                                  "NAME, -style NAME and -reverse.")}};
    p.see_also = QStringList{QStringLiteral("sensor-cli"), QStringLiteral("sensor-sim")};
    // Goes with the [DEVICE...] in the demo's usage line; the plain window program declares no
    // file argument.
    p.file_argument = demo;
    return p;
}

// The first match in argument order decides: "-V --help" gives the version text. Only whole
// arguments match, so "-hV" gives nothing.
std::optional<QString> answer(Program program, int argc, char** argv) {
    const program_options::Program p = table(program);
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return program_options::help_text(p);
        if (a == QLatin1String("--version") || a == QLatin1String("-V"))
            return build_version::text(p.name);
    }
    // Unrecognised arguments are passed over without an error, and the caller goes on to start the
    // program.
    return std::nullopt;
}

}  // namespace window_options
