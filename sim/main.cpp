// sensor-sim: a simulated ultrasonic distance sensor at the far end of a serial line, on a new
// pseudo-terminal or on a real serial device.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTime>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>

#include "frames/frames.h"
#include "sim/sim_modbus.h"
#include "sim/sim_pty.h"

namespace {

const char* const kExamples = R"(
Numbers may be decimal or hexadecimal with 0x (--refuse-packet 0x09).

What it answers:
  distance    trigger byte FF -> FF hi lo sum, or the 10-byte four-distance frame with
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
              bytes), at --wave-address or 0xFF

Requests end after 5 ms of silence (3.5 characters at low speeds); with --prompt a complete
Modbus request is answered at its last byte. On a pseudo-terminal a
request sent at another speed than the sensor's is ignored and what it sends reaches a program
set to another speed as other bytes, as on a real line; what it
sends while no program has the port open is lost. Answers are paced at 10 bits per byte
and go out as one burst. Stop it with Ctrl+C (SIGINT) or SIGTERM.

Examples:
  sensor-sim --pty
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
      serve a real serial port at 115200 baud
)";

struct Options {
    QCommandLineOption pty{"pty", "Create a pseudo-terminal and serve it; prints its path."};
    QCommandLineOption baud{{"b", "baud"}, "Sensor's default speed (default 9600).", "N", "9600"};
    QCommandLineOption log{"log", "Print every request and answer in hex with a timestamp."};
    QCommandLineOption auto_mode{
        "auto", "Transmit distance frames on its own: 0 distance frames, 4 four-distance frames.",
        "MODE"};
    QCommandLineOption period{"period", "Period of --auto in ms (default 100).", "MS", "100"};
    QCommandLineOption four{"four-channel", "Answer a trigger FF with a four-distance frame."};
    QCommandLineOption address{"address", "Modbus slave address (default 1).", "N", "1"};
    QCommandLineOption answer_ff{"answer-ff", "Modbus answers come from address 0xFF."};
    QCommandLineOption prompt{"prompt",
                              "Answer a complete Modbus request at once (no reply delay, no "
                              "quiet gap)."};
    QCommandLineOption model{"model", "Register map from a model file (__NAME__.inf).", "FILE"};
    QCommandLineOption qxv{"qxv-address", "QXV address (default 1).", "N", "1"};
    QCommandLineOption bus{"bus-sensor",
                           "One more sensor on the same line at Modbus address A and QXV "
                           "address Q (default A); repeat it for more.",
                           "A[:Q]"};
    QCommandLineOption trigger{"trigger", "User trigger command, hex (e.g. \"AA 01\").", "HEX"};
    QCommandLineOption header{"reply-header", "Header of the user reply, hex (default 01 03 02).",
                              "HEX", "01 03 02"};
    QCommandLineOption values{"reply-values", "Values in the user reply, 1-4 (default 1).", "N",
                              "1"};
    QCommandLineOption width{"reply-width", "Bits per value, 8 or 16 (default 16).", "BITS", "16"};
    QCommandLineOption start{"reply-start", "Offset of the first value (default 3).", "S", "3"};
    QCommandLineOption echo{"echo", "Single-wire line: echo every byte received."};
    QCommandLineOption pace_input{"pace-input",
                                  "Hear requests at the line speed, as a real line delivers them."};
    QCommandLineOption distance{"distance", "Fixed distance in mm (default: moving).", "MM"};
    QCommandLineOption seed{"seed", "Seed of the noise (default 1).", "N", "1"};
    QCommandLineOption wave_address{"wave-address", "Waveform address (default 255).", "N", "255"};
    QCommandLineOption product{"product-type", "Product type high,low (default 1,1).", "H,L",
                               "1,1"};
    QCommandLineOption model_text{"model-text", "Model text (default A02).", "TEXT", "A02"};
    QCommandLineOption version_text{
        "version-text", "Firmware version (bootloader and information answers; default V1.0.0).",
        "TEXT", "V1.0.0"};
    QCommandLineOption hardware{"hardware-version", "Hardware version text (default HW1.0).",
                                "TEXT", "HW1.0"};
    QCommandLineOption rounds{"select-rounds", "Queries of an automatic selection (default 5).",
                              "N", "5"};
    QCommandLineOption selected{"selected-frequency",
                                "Result of the selection, hundredths of MHz (default 282).", "N",
                                "282"};
    QCommandLineOption silent{"silent", "Fault: answer nothing."};
    QCommandLineOption lose{"lose-every", "Fault: every Nth answer is lost.", "N"};
    QCommandLineOption corrupt{"corrupt-every", "Fault: every Nth answer has a bad check.", "N"};
    QCommandLineOption split{"split-ms", "Fault: every answer split by a pause of N ms.", "N"};
    QCommandLineOption noise{"noise", "Fault: K noise bytes before every answer.", "K"};
    QCommandLineOption refuse_handshake{"refuse-handshake",
                                        "Fault: refuse the upgrade handshake with status C.", "C"};
    QCommandLineOption refuse_packet{"refuse-packet", "Fault: refuse data packets with status C.",
                                     "C"};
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
    QCommandLineOption help{{"h", "help"}, "Show this help."};

    void add_to(QCommandLineParser& parser) const {
        for (const QCommandLineOption* option :
             {&pty,           &baud,         &log,        &auto_mode,        &period,
              &four,          &address,      &answer_ff,  &prompt,           &model,
              &qxv,           &bus,          &trigger,    &header,           &values,
              &width,         &start,        &echo,       &pace_input,       &distance,
              &seed,          &wave_address, &product,    &model_text,       &version_text,
              &hardware,      &rounds,       &selected,   &silent,           &lose,
              &corrupt,       &split,        &noise,      &refuse_handshake, &refuse_packet,
              &refuse_number, &drop,         &lose_speed, &lose_last,        &random,
              &help}) {
            parser.addOption(*option);
        }
    }
};

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "sensor-sim: %s\n(see sensor-sim --help)\n", qPrintable(message));
    std::exit(2);
}

int number(const QCommandLineParser& parser, const QCommandLineOption& option, int lo, int hi) {
    bool ok = false;
    const QString text = parser.value(option);
    const int value = text.toInt(&ok, 0);  // decimal, or hex with 0x
    if (!ok || value < lo || value > hi) {
        fail(QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"")
                 .arg(option.names().last())
                 .arg(lo)
                 .arg(hi)
                 .arg(text));
    }
    return value;
}

QByteArray hex_bytes(const QCommandLineParser& parser, const QCommandLineOption& option) {
    const frames::HexText hex = frames::hex_text_to_bytes(parser.value(option));
    if (!hex.valid) {
        fail(QStringLiteral("--%1 wants hex bytes, not \"%2\"")
                 .arg(option.names().last(), parser.value(option)));
    }
    return hex.bytes;
}

sim::SimConfig read_config(const QCommandLineParser& parser, const Options& o) {
    sim::SimConfig c;
    c.baud = number(parser, o.baud, 50, 4000000);
    if (parser.isSet(o.auto_mode)) {
        const QString mode = parser.value(o.auto_mode);
        if (mode == QLatin1String("0")) {
            c.auto_transmit = sim::AutoTransmit::Distance;
        } else if (mode == QLatin1String("4")) {
            c.auto_transmit = sim::AutoTransmit::FourDistance;
        } else if (mode != QLatin1String("off")) {
            fail(QStringLiteral("--auto wants 0, 4 or off, not \"%1\"").arg(mode));
        }
    }
    c.auto_period_ms = number(parser, o.period, 1, 3600000);
    c.four_channel = parser.isSet(o.four);
    c.modbus_address = number(parser, o.address, 1, 255);
    c.modbus_answer_ff = parser.isSet(o.answer_ff);
    if (parser.isSet(o.prompt)) {
        c.modbus_prompt = true;
        c.reply_delay_ms = 0.0;
    }
    if (parser.isSet(o.model)) {
        QString error;
        if (!sim::load_model_file(parser.value(o.model), &c.registers, &error)) {
            fail(error);
        }
    }
    c.qxv_address = number(parser, o.qxv, 0, 255);
    for (const QString& text : parser.values(o.bus)) {
        const QStringList parts = text.split(QLatin1Char(':'));
        bool ok_modbus = false;
        bool ok_qxv = true;
        sim::SimConfig::BusSensor other;
        other.modbus_address = parts.value(0).trimmed().toInt(&ok_modbus, 0);
        other.qxv_address =
            parts.size() > 1 ? parts[1].trimmed().toInt(&ok_qxv, 0) : other.modbus_address;
        if (parts.size() > 2 || !ok_modbus || !ok_qxv || other.modbus_address < 1 ||
            other.modbus_address > 254 || other.qxv_address < 0 || other.qxv_address > 255) {
            fail(QStringLiteral("--bus-sensor wants a Modbus address 1-254 and an optional QXV "
                                "address 0-255 such as 17:5, not \"%1\"")
                     .arg(text));
        }
        c.bus_sensors.push_back(other);
    }
    if (parser.isSet(o.trigger)) {
        c.custom_trigger = hex_bytes(parser, o.trigger);
    }
    c.custom_header = hex_bytes(parser, o.header);
    c.custom_values = number(parser, o.values, 1, 4);
    c.custom_width = number(parser, o.width, 8, 16);
    if (c.custom_width != 8 && c.custom_width != 16) {
        fail(QStringLiteral("--reply-width wants 8 or 16"));
    }
    c.custom_start = number(parser, o.start, 0, 1000);
    c.single_wire_echo = parser.isSet(o.echo);
    c.pace_input = parser.isSet(o.pace_input);
    if (parser.isSet(o.distance)) {
        c.fixed_distance = number(parser, o.distance, 0, 65535);
    }
    c.seed = static_cast<std::uint32_t>(number(parser, o.seed, 0, 0x7FFFFFFF));
    c.wave_address = number(parser, o.wave_address, 0, 255);
    const QStringList type = parser.value(o.product).split(QLatin1Char(','));
    bool ok_high = false;
    bool ok_low = false;
    if (type.size() == 2) {
        c.product_type_high = type[0].trimmed().toInt(&ok_high, 0);
        c.product_type_low = type[1].trimmed().toInt(&ok_low, 0);
    }
    if (!ok_high || !ok_low) {
        fail(QStringLiteral("--product-type wants two numbers such as 1,2"));
    }
    c.model_text = parser.value(o.model_text).toUtf8();
    c.version_text = parser.value(o.version_text).toUtf8();
    c.hardware_version = parser.value(o.hardware).toUtf8();
    c.select_rounds = number(parser, o.rounds, 1, 100);
    c.selected_frequency = number(parser, o.selected, 0, 65535);
    return c;
}

sim::SimFaults read_faults(const QCommandLineParser& parser, const Options& o) {
    sim::SimFaults f;
    f.silent = parser.isSet(o.silent);
    auto optional = [&parser](const QCommandLineOption& option, int lo, int hi) {
        return parser.isSet(option) ? number(parser, option, lo, hi) : 0;
    };
    f.lose_every = optional(o.lose, 1, 1000000);
    f.corrupt_every = optional(o.corrupt, 1, 1000000);
    f.split_pause_ms = optional(o.split, 0, 60000);
    f.noise_bytes = optional(o.noise, 0, 1000);
    f.refuse_handshake = optional(o.refuse_handshake, 0, 255);
    f.refuse_packet = optional(o.refuse_packet, 0, 255);
    f.refuse_packet_number = optional(o.refuse_number, 0, 65535);
    f.drop_after_packet = optional(o.drop, 0, 65535);
    f.random_bytes_per_second = optional(o.random, 0, 1000000);
    f.lose_speed_answers = parser.isSet(o.lose_speed);
    f.lose_last_answer = parser.isSet(o.lose_last);
    return f;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sensor-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated ultrasonic distance sensor at the far end of a serial line.\n"
        "Usage: sensor-sim --pty [options]   or   sensor-sim DEVICE --baud N [options]"));
    Options o;
    o.add_to(parser);
    parser.addPositionalArgument(QStringLiteral("DEVICE"),
                                 QStringLiteral("Serial device to serve instead of --pty."),
                                 QStringLiteral("[DEVICE]"));
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(parser.errorText());
    }
    if (parser.isSet(o.help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fputs(kExamples, stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    const bool use_pty = parser.isSet(o.pty);
    if (use_pty == !positional.isEmpty() || positional.size() > 1) {
        fail(QStringLiteral("give either --pty or one DEVICE"));
    }

    const sim::SimConfig config = read_config(parser, o);
    const sim::SimFaults faults = read_faults(parser, o);

    // SIGINT and SIGTERM are taken by sigwait below; the simulator's thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    sim::SimPty sensor(config);
    sensor.set_faults(faults);
    std::mutex print_mutex;
    if (parser.isSet(o.log)) {
        sensor.set_log_sink([&print_mutex](double t, const QString& line) {
            std::lock_guard<std::mutex> lock(print_mutex);
            std::printf("%s %9.3f  %s\n",
                        qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"))),
                        t, qPrintable(line));
            std::fflush(stdout);
        });
    }
    QString error;
    const bool started =
        use_pty ? sensor.start(&error) : sensor.start_device(positional[0], &error);
    if (!started) {
        std::fprintf(stderr, "sensor-sim: %s\n", qPrintable(error));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(print_mutex);
        std::printf("%s\n", qPrintable(sensor.slave_path()));
        std::fflush(stdout);
        std::fprintf(stderr, "sensor-sim: serving %s at %d baud; Ctrl+C to stop\n",
                     qPrintable(sensor.slave_path()), config.baud);
    }

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    sensor.stop();

    const sim::SimStats stats = sensor.stats();
    std::fprintf(stderr, "sensor-sim: %d requests, %d answers", stats.requests, stats.replies);
    if (stats.handshakes > 0) {
        std::fprintf(stderr, "; image \"%s\" %d bytes%s, SHA-256 %s", qPrintable(stats.image_name),
                     stats.image_size, stats.image_complete ? "" : " (incomplete)",
                     qPrintable(stats.image_sha256));
    }
    std::fprintf(stderr, "\n");
    return 0;
}
