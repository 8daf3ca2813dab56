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
#include "options/build_version.h"
#include "options/option_table.h"
#include "sim/sim_modbus.h"
#include "sim/sim_options.h"
#include "sim/sim_pty.h"

namespace {

using Options = sim::CommandLine;

// Exits with status 2, the code for bad usage; a sensor that can't start gives 1 instead. Since
// this never returns, callers need no error path of their own after calling it.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "sensor-sim: %s\n(see sensor-sim --help)\n", qPrintable(message));
    std::exit(2);
}

// Takes the value typed, or the option's default when it is absent, and exits through fail()
// unless it is a whole number from lo to hi, both included. An option with neither a value nor a
// default gives empty text, which fails too.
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

// Stops at the first bad value. Fields guarded by isSet() keep the default from SimConfig when
// their option is absent; the others take whatever the parser holds.
sim::SimConfig read_config(const QCommandLineParser& parser, const Options& o) {
    sim::SimConfig c;
    c.baud = number(parser, o.baud, 50, 4000000);
    // "off" assigns nothing, so it leaves auto_transmit at its SimConfig default, the same as
    // leaving the option out.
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
    // "17:5" gives Modbus 17 and QXV 5, and "17" alone gives 17 for both. "17:" is refused because
    // toInt() rejects the empty second part, and "17:5:1" because it has three parts.
    for (const QString& text : parser.values(o.bus)) {
        const QStringList parts = text.split(QLatin1Char(':'));
        bool ok_modbus = false;
        // Starts true because no second number is parsed when the Modbus address stands alone.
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
    // The range check above lets 9 to 15 through, so this one narrows the width to the two allowed
    // values.
    if (c.custom_width != 8 && c.custom_width != 16) {
        fail(QStringLiteral("--reply-width wants 8 or 16"));
    }
    c.custom_start = number(parser, o.start, 0, 1000);
    c.single_wire_echo = parser.isSet(o.echo);
    c.pace_input = parser.isSet(o.pace_input);
    if (parser.isSet(o.distance)) {
        c.fixed_distance = number(parser, o.distance, 0, 65535);
    }
    // The upper limit is the largest value an int holds, so the seed fits number() and the cast
    // doesn't change it.
    c.seed = static_cast<std::uint32_t>(number(parser, o.seed, 0, 0x7FFFFFFF));
    c.wave_address = number(parser, o.wave_address, 0, 255);
    const QStringList type = parser.value(o.product).split(QLatin1Char(','));
    // Both flags stay false unless the list has exactly two parts, so the one check below catches
    // "1" and "1,2,3" as well as "1,x".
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
    // An absent option gives 0 whatever its default, and SimBootloader reads 0 in the refuse and
    // drop fields as no fault.
    auto optional = [&parser](const QCommandLineOption& option, int lo, int hi) {
        return parser.isSet(option) ? number(parser, option, lo, hi) : 0;
    };
    f.lose_every = optional(o.lose, 1, 1000000);
    f.corrupt_every = optional(o.corrupt, 1, 1000000);
    f.split_pause_ms = optional(o.split, 0, 60000);
    f.noise_bytes = optional(o.noise, 0, 1000);
    f.refuse_handshake = optional(o.refuse_handshake, 0, 255);
    f.refuse_packet = optional(o.refuse_packet, 0, 255);
    // With 0 here, SimBootloader applies refuse_packet to every well-formed packet; with 3, only
    // to packet 3.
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
    Options o;
    o.add_to(parser);
    // parse() hands errors back instead of exiting itself, so they end in fail() like any other
    // bad option.
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(parser.errorText());
    }
    // Help and version are answered before the other values are checked, so they work even beside
    // an option with a bad value.
    if (parser.isSet(o.help)) {
        std::fputs(program_options::help_text(sim::program()).toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(o.version)) {
        std::fputs(build_version::text(QStringLiteral("sensor-sim")).toUtf8().constData(), stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    const bool use_pty = parser.isSet(o.pty);
    // The two sides are equal when both or neither are given: --pty with a device is true == true,
    // and no arguments at all is false == false.
    if (use_pty == !positional.isEmpty() || positional.size() > 1) {
        fail(QStringLiteral("give either --pty or one DEVICE"));
    }

    // Both are read before the sensor exists, so a bad option exits before any terminal or device
    // is opened.
    const sim::SimConfig config = read_config(parser, o);
    const sim::SimFaults faults = read_faults(parser, o);

    // SIGINT and SIGTERM are taken by sigwait below; the simulator's thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // This must come before the sensor starts. A thread created earlier would keep both signals
    // unblocked, and their default action would end the process without the summary.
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
            // Output to a pipe or file is buffered, so without the flush a reader would get the
            // lines late.
            std::fflush(stdout);
        });
    }
    QString error;
    // positional[0] exists here: without --pty, the check above has made sure of exactly one
    // device.
    const bool started =
        use_pty ? sensor.start(&error) : sensor.start_device(positional[0], &error);
    if (!started) {
        std::fprintf(stderr, "sensor-sim: %s\n", qPrintable(error));
        return 1;
    }
    {
        // The sensor is already running and may be logging, so this takes the same lock. The path
        // goes to stdout on its own line and the message to stderr, which lets a script read the
        // path.
        std::lock_guard<std::mutex> lock(print_mutex);
        std::printf("%s\n", qPrintable(sensor.slave_path()));
        std::fflush(stdout);
        std::fprintf(stderr, "sensor-sim: serving %s at %d baud; Ctrl+C to stop\n",
                     qPrintable(sensor.slave_path()), config.baud);
    }

    int signal_number = 0;
    // sigwait() consumes the signal, so its default action doesn't end the process and the lines
    // below still run. A signal that arrived during start-up stays pending and is picked up here.
    sigwait(&stop_signals, &signal_number);
    sensor.stop();

    const sim::SimStats stats = sensor.stats();
    std::fprintf(stderr, "sensor-sim: %d requests, %d answers", stats.requests, stats.replies);
    // SimBootloader counts refused handshakes too, so this part can appear with an empty name and
    // 0 bytes.
    if (stats.handshakes > 0) {
        std::fprintf(stderr, "; image \"%s\" %d bytes%s, SHA-256 %s", qPrintable(stats.image_name),
                     stats.image_size, stats.image_complete ? "" : " (incomplete)",
                     qPrintable(stats.image_sha256));
    }
    std::fprintf(stderr, "\n");
    return 0;
}
