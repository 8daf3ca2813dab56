// Values shared by the simulated sensor's engine, its shells and its command line: what the
// sensor is configured to be, which faults it injects, what it reports, and what it writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// Distance frames the sensor transmits on its own.
enum class AutoTransmit {
    Off,
    Distance,      // FF hi lo sum, 4 bytes
    FourDistance,  // FF d1 d2 d3 d4 sum, 10 bytes
};

struct SimRegister {
    std::uint16_t number = 0;
    QString name;
    bool writable = false;
    std::uint16_t value = 0;  // initial value; live registers are computed when read
};

struct SimConfig {
    // Line speed the sensor listens at after power-up and returns to after an upgrade.
    int baud = 9600;

    AutoTransmit auto_transmit = AutoTransmit::Off;
    int auto_period_ms = 100;
    // A trigger byte 0xFF is answered with a four-distance frame instead of a distance frame.
    bool four_channel = false;

    // Modbus RTU slave. The sensor answers requests for its address or for 0xFF; a request
    // for 0xFF is answered from 0xFF, one for its address from its address, or from 0xFF
    // when `modbus_answer_ff` is set.
    int modbus_address = 1;
    bool modbus_answer_ff = false;
    // Register map; empty means the built-in map (see default_registers()).
    std::vector<SimRegister> registers;

    int qxv_address = 1;

    // Further sensors on the same line (an RS-485 pair), at the same speed. Each answers only
    // the requests addressed to it: a Modbus request for its address (not the broadcast 0xFF,
    // which the first sensor answers) and a QXV query for its QXV address. Everything else
    // (triggers, the AD DA frames, auto-transmitted frames) is the first sensor's alone, since
    // several sensors answering one request at once would only collide on the line.
    struct BusSensor {
        int modbus_address = 2;
        int qxv_address = 2;
        bool operator==(const BusSensor& o) const {
            return modbus_address == o.modbus_address && qxv_address == o.qxv_address;
        }
    };
    std::vector<BusSensor> bus_sensors;

    // User trigger command: a burst that holds these bytes is answered with `custom_header`
    // (padded with zero bytes or cut to `custom_start` bytes), `custom_values` distances of
    // `custom_width` bits each, high byte first, and a CRC-16 low byte first.
    // An empty trigger turns the feature off (the default trigger of the program, a Modbus
    // read of 0x0101, is then answered by the Modbus slave).
    QByteArray custom_trigger;
    QByteArray custom_header = QByteArray::fromHex("010302");
    int custom_values = 1;
    int custom_width = 16;
    int custom_start = 3;

    // Single-wire line: every byte received comes straight back before any answer.
    bool single_wire_echo = false;

    // Distance in mm; -1 lets it move slowly around 1500 mm with a little noise.
    int fixed_distance = -1;
    std::uint32_t seed = 1;

    // Waveform and information requests are answered at this address or at 0xFF.
    int wave_address = 0xFF;
    int product_type_high = 1;
    int product_type_low = 1;
    QByteArray model_text = "A02";
    QByteArray version_text = "V1.0.0";  // bootloader version answer and firmware field
    QByteArray hardware_version = "HW1.0";

    // Automatic frequency selection: query rounds with step 1 before the result, and the
    // frequency it settles on (hundredths of MHz).
    int select_rounds = 5;
    int selected_frequency = 282;

    // Time between the end of a request and the first byte of the answer.
    double reply_delay_ms = 1.0;

    // Hear the program's bytes at the line speed (10 bits per byte): a request is complete
    // only when its last byte could have crossed the line. A pseudo-terminal delivers a
    // write at once, which would make the program look faster than any real line allows.
    bool pace_input = false;

    // A prompt Modbus slave: a burst that is exactly one complete Modbus request (function 03
    // or 06, 8 bytes, good CRC) is answered as soon as its last byte is in, without waiting
    // for the quiet gap that ends other requests.
    bool modbus_prompt = false;

    // Write every answer's bytes at the line speed (10 bits per byte), as a real sensor does.
    // Off: each answer leaves in one write when its first byte is due. A late wake-up of the
    // simulator's thread on a loaded machine then cannot open a pause inside an answer that
    // the program's quiet gap would take for its end; the answers still follow one another
    // no sooner than the line allows.
    bool paced_output = true;
};

struct SimFaults {
    bool silent = false;           // answers nothing (the line still echoes)
    int lose_every = 0;            // every Nth reply is not sent (0: off)
    int corrupt_every = 0;         // every Nth reply goes out with its check byte spoiled
    int split_pause_ms = 0;        // every reply is cut in two halves with this pause between
    int noise_bytes = 0;           // this many noise bytes go out in front of every reply
    int refuse_handshake = 0;      // upgrade handshake answered with this status (0: accepted)
    int refuse_packet = 0;         // data packets answered with this status (0: accepted)
    int refuse_packet_number = 0;  // ... only this packet number (0: every packet)
    int drop_after_packet = 0;     // after acknowledging this packet the line goes dead
    // Speed requests are obeyed but their answers lost: the sensor listens at the new speed
    // while the program hears nothing.
    bool lose_speed_answers = false;
    // The answer to the packet that completes the image is lost (the sensor holds the whole
    // image and returns to its default speed all the same).
    bool lose_last_answer = false;
    // A stream of random bytes on the line besides the answers, about this many per second
    // (0: off), sent in small bursts that take their turn on the line with the answers.
    int random_bytes_per_second = 0;
};

// One piece of output for the line.
struct SimOutput {
    QByteArray bytes;
    int baud = 9600;           // speed it is sent at (10 bits per byte)
    double start = 0.0;        // earliest time its first byte may leave
    bool echo = false;         // single-wire echo: the line itself, written at once without pacing
    bool unsolicited = false;  // transmitted on the sensor's own initiative
};

struct SimStats {
    int requests = 0;          // bursts framed by the quiet gap
    int replies = 0;           // frames sent (answers and auto-transmitted frames)
    int unanswered = 0;        // bursts that got no answer
    int speed_mismatches = 0;  // bursts ignored because the line ran at another speed
    int lost_replies = 0;      // replies withheld by a fault
    int baud = 9600;           // speed the sensor listens at now

    // Firmware upgrade.
    int handshakes = 0;
    QString image_name;
    int image_packet_size = 0;
    int image_packet_count = 0;
    int packets_received = 0;  // contiguous packets from packet 1
    bool image_complete = false;
    QByteArray image;  // payloads of the contiguous packets, in order
    int image_size = 0;
    QString image_sha256;  // lower-case hex of the SHA-256 of `image`
    bool line_dropped = false;

    // Configuration stored by requests.
    std::map<std::uint16_t, std::uint16_t> registers;
    int threshold = -1;   // switch-output threshold, -1 until set
    int polarity = -1;    // 1 positive, 0 negative, -1 until set
    int frequency = 300;  // transmit frequency, hundredths of MHz

    int distance = 0;  // processed distance last reported, mm
};

}  // namespace sim
