// sensor-sim's command line: its options (parsed by QCommandLineParser) and its table, from
// which its help, its man page and its bash completion are made.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include "options/option_table.h"

namespace sim {

// Declares each option as a member, so that code reading the parsed result can name the member
// instead of repeating its text name. The initializer gives names, description, value name and
// default, in that order; an option without a value name is a plain switch. A new option needs
// both a member and a place in all(), because the parser and the help table see only what all()
// returns. The values themselves stay in the parser, not here.
struct CommandLine {
    QCommandLineOption pty{"pty", "Create a pseudo-terminal and serve it; prints its path."};
    // Defaults are texts, not numbers: the parser hands them out as if they had been typed, so
    // whoever reads the value still has to convert it.
    QCommandLineOption baud{{"b", "baud"}, "Sensor's default speed.", "N", "9600"};
    QCommandLineOption log{"log", "Print every request and answer in hex with a timestamp."};
    // Has a value name but no default, so its value is empty when the option is not given, and the
    // help table shows no default for it.
    QCommandLineOption auto_mode{
        "auto", "Transmit distance frames on its own: 0 distance frames, 4 four-distance frames.",
        "MODE"};
    QCommandLineOption period{"period", "Period of --auto in ms.", "MS", "100"};
    QCommandLineOption four{"four-channel", "Answer a trigger FF with a four-distance frame."};
    QCommandLineOption address{"address", "Modbus slave address.", "N", "1"};
    QCommandLineOption answer_ff{"answer-ff", "Modbus answers come from address 0xFF."};
    QCommandLineOption prompt{"prompt",
                              "Answer a complete Modbus request at once (no reply delay, no "
                              "quiet gap)."};
    QCommandLineOption model{"model", "Register map from a model file (__NAME__.inf).", "FILE"};
    QCommandLineOption qxv{"qxv-address", "QXV address.", "N", "1"};
    // The parser collects repeated options: values() returns one text for each time it was given,
    // while value() would return only the last.
    QCommandLineOption bus{"bus-sensor",
                           "One more sensor on the same line at Modbus address A and QXV "
                           "address Q (default A); repeat it for more.",
                           "A[:Q]"};
    QCommandLineOption trigger{"trigger", "User trigger command, hex (e.g. \"AA 01\").", "HEX"};
    // Fits the defaults of the options that follow: three header bytes, a first value at offset 3
    // and one value of 16 bits. A distance of 1234 mm then gives 01 03 02 04 D2 and the CRC, the
    // shape of a Modbus read reply for one register.
    QCommandLineOption header{"reply-header", "Header of the user reply, hex.", "HEX", "01 03 02"};
    QCommandLineOption values{"reply-values", "Values in the user reply, 1-4.", "N", "1"};
    QCommandLineOption width{"reply-width", "Bits per value, 8 or 16.", "BITS", "16"};
    // Also sets the length of the header: with 2 the default header is cut to 01 03, with 5 it is
    // filled up with two zero bytes.
    QCommandLineOption start{"reply-start", "Offset of the first value.", "S", "3"};
    QCommandLineOption echo{"echo", "Single-wire line: echo every byte received."};
    QCommandLineOption pace_input{"pace-input",
                                  "Hear requests at the line speed, as a real line delivers them."};
    // No default is declared, since 0 is itself a valid pinned distance for DistanceModel and
    // cannot stand for "moving".
    QCommandLineOption distance{"distance", "Fixed distance in mm (default: moving).", "MM"};
    // Seed 0 works too: SimRandom::reseed() replaces it, because a xorshift state of 0 would
    // produce nothing but zeros.
    QCommandLineOption seed{"seed", "Seed of the noise.", "N", "1"};
    QCommandLineOption wave_address{"wave-address", "Waveform address.", "N", "255"};
    QCommandLineOption product{"product-type", "Product type high,low.", "H,L", "1,1"};
    QCommandLineOption model_text{"model-text", "Model text.", "TEXT", "A02"};
    QCommandLineOption version_text{"version-text",
                                    "Firmware version of the bootloader and information answers.",
                                    "TEXT", "V1.0.0"};
    QCommandLineOption hardware{"hardware-version", "Hardware version text.", "TEXT", "HW1.0"};
    QCommandLineOption rounds{"select-rounds", "Queries of an automatic selection.", "N", "5"};
    // In hundredths, so 282 means 2.82 MHz.
    QCommandLineOption selected{"selected-frequency", "Result of the selection, hundredths of MHz.",
                                "N", "282"};
    QCommandLineOption silent{"silent", "Fault: answer nothing."};
    QCommandLineOption lose{"lose-every", "Fault: every Nth answer is lost.", "N"};
    QCommandLineOption corrupt{"corrupt-every", "Fault: every Nth answer has a bad check.", "N"};
    QCommandLineOption split{"split-ms", "Fault: every answer split by a pause of N ms.", "N"};
    QCommandLineOption noise{"noise", "Fault: K noise bytes before every answer.", "K"};
    QCommandLineOption refuse_handshake{"refuse-handshake",
                                        "Fault: refuse the upgrade handshake with status C.", "C"};
    QCommandLineOption refuse_packet{"refuse-packet", "Fault: refuse data packets with status C.",
                                     "C"};
    // Has no effect alone, since the status to refuse with comes from --refuse-packet.
    QCommandLineOption refuse_number{"refuse-packet-number",
                                     "Only refuse packet number M (with --refuse-packet).", "M"};
    QCommandLineOption drop{"drop-after", "Fault: stop answering after packet N is acknowledged.",
                            "N"};
    QCommandLineOption lose_speed{"lose-speed-answer",
                                  "Fault: change speed on request but lose the answer."};
    QCommandLineOption lose_last{"lose-last-answer",
                                 "Fault: lose the answer to the packet that completes the image."};
    QCommandLineOption random{"random-bytes",
                              "Fault: about N random bytes per second besides the answers.", "N"};
    // Help and version are ordinary members so that they appear in the table like the rest. The
    // parser's own addHelpOption() and addVersionOption() would claim overlapping names and are
    // not needed beside them.
    QCommandLineOption help{{"h", "help"}, "Show this help."};
    QCommandLineOption version{{"V", "version"},
                               "Show the version and the commit it was built from."};

    // Every option, in the order of the help.
    QList<const QCommandLineOption*> all() const {
        // The pointers lead into this very object: they are valid only as long as it lives, and
        // those taken from a copy belong to the copy.
        return {&pty,           &baud,         &log,        &auto_mode,        &period,
                &four,          &address,      &answer_ff,  &prompt,           &model,
                &qxv,           &bus,          &trigger,    &header,           &values,
                &width,         &start,        &echo,       &pace_input,       &distance,
                &seed,          &wave_address, &product,    &model_text,       &version_text,
                &hardware,      &rounds,       &selected,   &silent,           &lose,
                &corrupt,       &split,        &noise,      &refuse_handshake, &refuse_packet,
                &refuse_number, &drop,         &lose_speed, &lose_last,        &random,
                &help,          &version};
    }
    // Has to run before the parser processes the arguments, or it would report these options as
    // unknown.
    void add_to(QCommandLineParser& parser) const;
};

// The table of the options: each option's help with the default the parser gives it.
program_options::Program program();

}  // namespace sim
