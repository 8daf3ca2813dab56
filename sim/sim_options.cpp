/*
 * Turns the options declared in CommandLine into two things: entries of the command-line parser,
 * through add_to(), and the table behind the help, through program(). Both walk the list from
 * all(), so an option has the same names, text and default in either place. program() converts
 * each option with from_parser(), adds value hints to a few of them and attaches the long texts
 * below. It parses nothing, so it needs no arguments and no running sensor.
 */
#include "sim/sim_options.h"

namespace sim {

namespace {

// Appended to the description in program(). Like the texts below it is a raw string, which ends at
// the first closing parenthesis directly followed by a double quote, so that pair must not occur
// inside the text.
const char* const kNumbers =
    R"(Numbers may be decimal or hexadecimal with 0x (--refuse-packet 0x09).)";

// The columns and line breaks are part of the text. The built-in registers listed here repeat
// default_registers(), and the 100 k mm step repeats DistanceModel::processed(), so a change there
// has to be made here as well.
const char* const kAnswers =
    R"(  distance    trigger byte FF -> FF hi lo sum, or the 10-byte four-distance frame with
              --four-channel; frames sent on its own every --period ms with --auto 0 or 4.
              The distance moves slowly around 1500 mm (deterministic for a --seed) unless
              --distance pins it; channel k of four reports the distance + 100 k mm
  QXV         55 AA addr 01 sum -> 55 AA addr 01 hi lo sum, at --qxv-address only
  more sensors --bus-sensor puts further sensors on the line at the same speed; each answers
              only Modbus requests for its own address and QXV queries for its QXV address
  Modbus RTU  functions 03 and 06 for --address or 0xFF. A request for 0xFF is answered
              from 0xFF, one for the address from the address (from 0xFF with --answer-ff).
              Registers from --model, or built in: 0100 processed distance, 0101 real-time
              distance, 0102 temperature in 0.1 C (read-only), 0200 slave address, 0201 baud
              code, 0202 range, 0203 filter level (read-write). An unknown register, or a
              write to a read-only one, gets a 5-byte exception reply
  user trigger the --trigger bytes -> --reply-header (cut or zero-filled to --reply-start
              bytes), --reply-values distances of --reply-width bits (8 bits: in cm), CRC-16
  switch      FB 05 hi lo sum (threshold), FB 06 00 pol sum (polarity)
              -> FB 85/86 hi lo 00 sum
  frequency   AD DA .. 32 sub value: 1 restore 3.0M, 2 automatic selection (step 1 with
              rising success counts for --select-rounds queries, then step 0, state 1 and
              --selected-frequency), 3 query, 4 custom divider d (4800/d hundredths of MHz)
  bootloader  AD DA commands 01 handshake, 02 packets (resumes an interrupted transfer of the
              same image), 04 version (--version-text), 05/06 speed change: answered at the
              old speed, then it listens at the new one; back at --baud after the last packet.
              At exit it prints the size and SHA-256 of the image it received
  waveform    AD DA 30 information (0xB0, 85 bytes), 31 echo waveform (0xB1, count + 40
              bytes), at --wave-address or 0xFF)";

// The pacing, the altered bytes and the loss while no program listens are the work of
// SimPty::write_due(). At 10 bits per byte, one byte takes about 1.04 ms at 9600 baud. A request's
// speed is read from the pseudo-terminal in SimPty::run() and handed to the engine with the bytes.
const char* const kTiming =
    R"(Requests end after 5 ms of silence (3.5 characters at low speeds); with --prompt a complete
Modbus request is answered at its last byte. On a pseudo-terminal a
request sent at another speed than the sensor's is ignored and what it sends reaches a program
set to another speed as other bytes, as on a real line; what it
sends while no program has the port open is lost. Answers are paced at 10 bits per byte
and go out as one burst. Stop it with Ctrl+C (SIGINT) or SIGTERM.)";

// The option names and results in these examples are plain text that nothing checks against
// CommandLine. In the bus example 17 has no second part and so serves as both addresses, while
// 200:9 gives Modbus address 200 and QXV address 9.
const char* const kExamples = R"(  sensor-sim --pty
      serve a new pseudo-terminal; its path is the first line printed
  sensor-sim --pty --log --auto 0 --period 200
      send a distance frame every 200 ms and print all traffic
  sensor-sim --pty --four-channel --distance 1234
      answer each FF trigger with four distances 1234, 1334, 1434, 1534 mm
  sensor-sim --pty --model ./setup/__ABC__.inf --address 5
      a Modbus slave at address 5 with the registers of model ABC
  sensor-sim --pty --address 3 --bus-sensor 17 --bus-sensor 200:9 --baud 19200
      three sensors on one line at 19200 baud: Modbus addresses 3, 17 and 200 (QXV 1, 17, 9)
  sensor-sim --pty --trigger "AA 01" --reply-header "AA 55" --reply-start 2 --reply-values 2
      answer AA 01 with AA 55, two 16-bit distances and a CRC
  sensor-sim --pty --echo --lose-every 3 --noise 2
      single-wire line; every third answer lost; two noise bytes before each answer
  sensor-sim --pty --refuse-packet 0x09 --refuse-packet-number 2
      the bootloader refuses packet 2 with status 09 (writing failed)
  sensor-sim /dev/ttyUSB0 --baud 115200
      serve a real serial port at 115200 baud)";

// Tells short from long names by their length: {"b", "baud"} gives short name b and name baud.
// With several long names the last one would win.
program_options::Option from_parser(const QCommandLineOption& q) {
    program_options::Option o;
    for (const QString& name : q.names()) {
        if (name.size() == 1)
            o.short_name = name.at(0);
        else
            o.name = name;
    }
    o.value = q.valueName();
    o.help = q.description();
    // Removes a single closing full stop, so "Modbus slave address." becomes "Modbus slave
    // address"; stops between sentences stay.
    if (o.help.endsWith(QLatin1Char('.')))
        o.help.chop(1);
    // The default the parser gives the option is the one printed.
    o.default_value = q.defaultValues().join(QLatin1Char(','));
    return o;
}

}  // namespace

// addOption() copies the option, so the parser does not depend on this object afterwards. It
// refuses a name that is already taken, which is why names must be unique across the whole list.
void CommandLine::add_to(QCommandLineParser& parser) const {
    for (const QCommandLineOption* option : all())
        parser.addOption(*option);
}

program_options::Program program() {
    const CommandLine options;
    program_options::Program p;
    p.name = QStringLiteral("sensor-sim");
    p.summary = QStringLiteral("a simulated ultrasonic distance sensor on a serial line");
    p.usage = QStringList{QStringLiteral("--pty [options]"),
                          QStringLiteral("DEVICE [--baud N] [options]"),
                          QStringLiteral("--help | --version")};
    p.description =
        QStringLiteral(
            "A simulated ultrasonic distance sensor at the far end of a serial line: on a new "
            "pseudo-terminal (--pty, its path is the first line printed) or on a real serial "
            "DEVICE. It answers the distance protocols, Modbus RTU, the switch-output and "
            "frequency settings, the bootloader and the waveform requests, with faults on "
            "request.\n\n") +
        QString::fromUtf8(kNumbers);
    // The pointers refer to members of the local `options`; each is converted to an entry of its
    // own here, before that object goes away.
    for (const QCommandLineOption* q : options.all()) {
        program_options::Option o = from_parser(*q);
        // The hints are matched by the long name. Renaming one of these options in CommandLine
        // without changing it here would drop its hint without any error.
        if (o.name == QLatin1String("model"))
            o = o.as(program_options::ValueKind::File);
        else if (o.name == QLatin1String("auto"))
            o = o.with_choices({"0", "4", "off"});
        else if (o.name == QLatin1String("reply-width"))
            o = o.with_choices({"8", "16"});
        p.options << o;
    }
    // The first and last text bring their own indentation and carry the extra flag; the Timing
    // text is running prose and goes without it.
    p.sections = {{QStringLiteral("What it answers"), QString::fromUtf8(kAnswers), true},
                  {QStringLiteral("Timing"), QString::fromUtf8(kTiming)},
                  {QStringLiteral("Examples"), QString::fromUtf8(kExamples), true}};
    p.see_also = QStringList{QStringLiteral("sensor-cli"), QStringLiteral("sensor-assistant")};
    p.file_argument = true;
    return p;
}

}  // namespace sim
