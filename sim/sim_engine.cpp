/*
 * Turns bytes heard on a serial line into the timed writes of a simulated sensor. Incoming bytes
 * gather in rx_ until burst_end() is reached; end_burst() then empties the buffer, answer_burst()
 * splits the burst into frames for the answer helpers, and send() applies the faults and queues
 * each reply behind line_free_. Time moves only through the t handed to feed() and tick(), so
 * callers should pass times that do not go backwards and use next_deadline() to choose the next
 * tick. The speed in baud_ sets the quiet gap, the pacing and the tag on outgoing bytes, so a
 * speed change has to wait until the replies of its burst are queued.
 */
#include "sim/sim_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "sim/sensor_frames.h"

namespace sim {

namespace {

// XORed into the configured seed so that noise and waveforms draw from separately seeded
// generators. Turning on a noise fault therefore does not shift the sequence of random values the
// waveforms use.
constexpr std::uint32_t kWaveSeedMix = 0x5BD1E995u;
constexpr std::uint32_t kNoiseSeedMix = 0x27D4EB2Fu;
// Bounds the work one burst can cause: 100 trigger bytes give 16 answers, and the rest are
// dropped.
constexpr int kMaxTriggersPerBurst = 16;

QString hex(const QByteArray& bytes) {
    return frames::hex_with_spaces(bytes).trimmed();
}

// Compares position by position, so the same registers in another order count as a change. It
// looks at configured values, not at what Modbus writes have since put in the slave.
bool same_registers(const std::vector<SimRegister>& a, const std::vector<SimRegister>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].name != b[i].name ||
            a[i].writable != b[i].writable || a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

// Wording for the log only. The caller passes frames of at least 9 bytes, so the command at offset
// 6 exists; the packet number and count reach up to offset 12, hence the extra check for 13 bytes.
QString describe_adda(const QByteArray& frame) {
    switch (frames::at(frame, 6)) {
        case 0x01:
            return QStringLiteral("upgrade handshake");
        case 0x02:
            return frame.size() >= 13 ? QStringLiteral("packet %1 of %2")
                                            .arg(frames::be16(frame, 9))
                                            .arg(frames::be16(frame, 11))
                                      : QStringLiteral("packet");
        case 0x04:
            return QStringLiteral("version query");
        case 0x05:
            return QStringLiteral("speed change by code");
        case 0x06:
            return QStringLiteral("speed change by value");
        case 0x30:
            return QStringLiteral("information request");
        case 0x31:
            return QStringLiteral("waveform request");
        case 0x32:
            return QStringLiteral("frequency command");
        default:
            return QStringLiteral("AD DA command %1")
                .arg(frames::at(frame, 6), 2, 16, QLatin1Char('0'));
    }
}

// One whole AD DA frame, from its first byte, with a correct CRC and a command the
// bootloader takes (handshake, packet, version, the two speed changes).
bool whole_bootloader_request(const QByteArray& bytes) {
    // The length field counts the whole frame, header and CRC included, and must equal the buffer
    // size. A frame still arriving fails, and so does one with further bytes behind it; both then
    // wait for the quiet gap.
    if (bytes.size() < 9 || frames::at(bytes, 0) != 0xAD || frames::at(bytes, 1) != 0xDA ||
        frames::be16(bytes, 2) != bytes.size()) {
        return false;
    }
    const int command = frames::at(bytes, 6);
    const bool bootloader =
        command == 0x01 || command == 0x02 || command == 0x04 || command == 0x05 || command == 0x06;
    return bootloader && frames::crc_ok_at_end(bytes);
}

// The cast matters because char may be signed, in which case 0xFF would compare as -1. An empty
// array also yields true, but bursts are never empty when they get here.
bool all_ff(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<std::uint8_t>(c) == 0xFF; });
}

}  // namespace

SimEngine::SimEngine() : SimEngine(SimConfig()) {}

SimEngine::SimEngine(const SimConfig& config) : config_(config) {
    baud_ = config_.baud;
    distance_.configure(config_.fixed_distance, config_.seed);
    noise_.reseed(config_.seed ^ kNoiseSeedMix);
    wave_random_.reseed(config_.seed ^ kWaveSeedMix);
    modbus_.set_registers(config_.registers.empty()
                              ? default_registers(config_.modbus_address, config_.baud)
                              : config_.registers);
    set_up_bus();
}

// Replaces every bus slave with a fresh one, so values written to them are lost. It reads config_,
// which must already hold the new configuration when this runs.
void SimEngine::set_up_bus() {
    bus_modbus_.assign(config_.bus_sensors.size(), ModbusSlave());
    for (std::size_t i = 0; i < bus_modbus_.size(); ++i) {
        const int address = config_.bus_sensors[i].modbus_address;
        bus_modbus_[i].set_registers(config_.registers.empty()
                                         ? default_registers(address, config_.baud)
                                         : config_.registers);
    }
}

void SimEngine::set_config(const SimConfig& config) {
    // Decided against the old config_, before it is overwritten below. The default speed matters
    // only when no registers are configured, because only the default map is built from it.
    const bool remap = !same_registers(config.registers, config_.registers) ||
                       config.modbus_address != config_.modbus_address ||
                       (config.registers.empty() && config.baud != config_.baud);
    if (remap) {
        modbus_.set_registers(config.registers.empty()
                                  ? default_registers(config.modbus_address, config.baud)
                                  : config.registers);
    }
    // The bus slaves are rebuilt whenever the main map is, but the call itself waits until config_
    // has been replaced.
    const bool rebus = remap || config.bus_sensors != config_.bus_sensors;
    // Only a changed default moves the current speed; a speed negotiated through the bootloader
    // survives any other configuration change.
    if (config.baud != config_.baud) {
        baud_ = config.baud;
    }
    // Reseeding restarts the random sequences, so it is limited to changes that concern them.
    if (config.fixed_distance != config_.fixed_distance || config.seed != config_.seed) {
        distance_.configure(config.fixed_distance, config.seed);
        noise_.reseed(config.seed ^ kNoiseSeedMix);
        wave_random_.reseed(config.seed ^ kWaveSeedMix);
    }
    if (config.auto_transmit != config_.auto_transmit ||
        config.auto_period_ms != config_.auto_period_ms) {
        // A negative time means "not scheduled yet": the next tick sends at once and counts the
        // new period from there.
        next_auto_ = -1.0;
    }
    config_ = config;
    if (rebus) {
        set_up_bus();
    }
}

void SimEngine::set_faults(const SimFaults& faults) {
    // The totals reported by stats() keep running; only the state the faults work with starts
    // over. With lose_every at 3, the third reply after this call is the first one lost.
    faults_ = faults;
    next_random_ = -1.0;
    reply_count_ = 0;
    line_dropped_ = false;
}

double SimEngine::line_time(int bytes, int baud) {
    // For example, 12 bytes at 9600 baud take 120 / 9600 = 12.5 ms. A speed of zero or less gives
    // no delay instead of a division by zero.
    return baud > 0 ? bytes * 10.0 / baud : 0.0;
}

double SimEngine::frame_gap() const {
    // 3.5 characters of 10 bits are 35 bits. At 9600 baud that is 3.6 ms, so the 5 ms floor
    // applies; at 4800 baud it is 7.3 ms and wins.
    return std::max(0.005, 35.0 / std::max(1, baud_));
}

double SimEngine::burst_end() const {
    return rx_last_ + (rx_complete_ ? 0.0 : frame_gap());
}

std::vector<SimOutput> SimEngine::feed(double t, const QByteArray& bytes, int line_baud) {
    std::vector<SimOutput> out;
    now_ = t;
    // The old burst is closed before the new bytes are stored, otherwise a request arriving after
    // the gap would be glued to the previous one. At 9600 baud with the last byte at 1.000 s,
    // bytes at 1.004 s still join and bytes at 1.006 s start anew.
    if (!rx_.isEmpty() && t >= burst_end()) {
        end_burst(t, out);
    }
    if (bytes.isEmpty()) {
        return out;
    }
    // The echo bypasses send(): it neither occupies the transmitter nor counts as a reply, and the
    // lose, corrupt and noise faults do not touch it.
    if (config_.single_wire_echo && !line_dropped_) {
        SimOutput echo;
        echo.bytes = bytes;
        echo.baud = line_baud > 0 ? line_baud : baud_;
        echo.start = t;
        echo.echo = true;
        out.push_back(echo);
    }
    // The speed mismatch is cleared only when a burst begins, so a single piece at the wrong speed
    // spoils the whole burst it belongs to.
    if (rx_.isEmpty()) {
        rx_wrong_speed_ = false;
        rx_line_baud_ = 0;
    }
    // Paced, the bytes cross the line one after the other behind what is still crossing.
    const double heard = config_.pace_input ? std::max(t, rx_.isEmpty() ? t : rx_last_) +
                                                  line_time(bytes.size(), baud_)
                                            : t;
    // Appended only after the arrival time is worked out, since that depends on whether the buffer
    // was empty. Paced at 9600 baud, 8 bytes fed at 1.0 s are heard by 1.0083 s, and 8 more fed at
    // the same moment by 1.0167 s.
    rx_.append(bytes);
    rx_last_ = heard;
    if (line_baud > 0 && line_baud != baud_) {
        rx_wrong_speed_ = true;
        rx_line_baud_ = line_baud;
    }
    // Recomputed over the whole buffer on every call, so further bytes behind a complete request
    // withdraw the shortcut. With modbus_prompt, a lone 8-byte Modbus request also skips the gap.
    rx_complete_ = whole_bootloader_request(rx_) ||
                   (config_.modbus_prompt && rx_.size() == 8 && ModbusSlave::is_request(rx_, 0));
    // Without pacing the bytes count as heard at t, so a complete request is answered within this
    // same call. With pacing the end usually lies ahead, and a later tick() answers.
    if (rx_complete_ && t >= burst_end()) {
        end_burst(t, out);
    }
    return out;
}

std::vector<SimOutput> SimEngine::tick(double t) {
    std::vector<SimOutput> out;
    now_ = t;
    // Runs before auto-transmission so that a pending answer is queued on the transmitter ahead of
    // the next automatic frame.
    if (!rx_.isEmpty() && t >= burst_end()) {
        end_burst(t, out);
    }
    if (config_.auto_transmit != AutoTransmit::Off) {
        if (next_auto_ < 0.0) {
            next_auto_ = t;
        }
        if (t >= next_auto_) {
            QByteArray frame;
            if (config_.auto_transmit == AutoTransmit::FourDistance) {
                int distances[4];
                for (int k = 0; k < 4; ++k) {
                    distances[k] = distance_.realtime(t, k);
                }
                frame = four_distance_frame(distances);
            } else {
                frame = distance_frame(distance_.realtime(t));
            }
            send(t, frame, true, QStringLiteral("auto-transmitted distance"), out);
            // The schedule stays on its grid when ticks come slightly late, and skips missed
            // frames when they come very late. With 100 ms and a frame due at 1.0 s, a tick at
            // 1.03 s leaves the next at 1.1 s, while a tick at 1.25 s moves it to 1.35 s. The 1 ms
            // floor keeps a zero period from being due forever.
            const double period = std::max(0.001, config_.auto_period_ms / 1000.0);
            next_auto_ += period;
            if (next_auto_ <= t) {
                next_auto_ = t + period;
            }
        }
    }
    if (faults_.random_bytes_per_second > 0) {
        random_bytes(t, out);
    }
    return out;
}

// Writes straight to the output instead of through send(), so this noise does not advance the
// count behind the lose and corrupt faults. It still reserves line_free_, which makes replies wait
// behind it.
void SimEngine::random_bytes(double t, std::vector<SimOutput>& out) {
    if (next_random_ < 0.0) {
        next_random_ = t;
    }
    if (t < next_random_) {
        return;
    }
    // One burst every 20 ms, no more than the line can carry in that time.
    constexpr double kBurstPeriod = 0.02;
    // At 9600 baud this is 19 bytes. The lower bound of 1 keeps the range given to std::clamp
    // valid at very low speeds.
    const int line_bytes = std::max(1, static_cast<int>(kBurstPeriod * baud_ / 10.0));
    // A rate of 500 bytes per second gives 10 bytes per burst. A rate of 10 rounds to 0 and is
    // raised to 1, so each burst carries at least one byte.
    const int count =
        std::clamp(static_cast<int>(std::lround(faults_.random_bytes_per_second * kBurstPeriod)), 1,
                   line_bytes);
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<char>(noise_.range(0, 255)));
    }
    SimOutput output;
    output.bytes = bytes;
    output.baud = baud_;
    output.start = std::max(t, line_free_);
    output.unsolicited = true;
    line_free_ = output.start + line_time(count, baud_);
    out.push_back(output);
    // After a late call the missed bursts are not made up one by one; the next is due no earlier
    // than t.
    next_random_ = std::max(next_random_ + kBurstPeriod, t);
}

double SimEngine::next_deadline() const {
    double deadline = std::numeric_limits<double>::infinity();
    if (!rx_.isEmpty()) {
        deadline = burst_end();
    }
    if (config_.auto_transmit != AutoTransmit::Off) {
        // An unscheduled item is due immediately, expressed as the last time the engine was given,
        // so a caller ticks at once and gets the schedule started.
        deadline = std::min(deadline, next_auto_ < 0.0 ? now_ : next_auto_);
    }
    if (faults_.random_bytes_per_second > 0) {
        deadline = std::min(deadline, next_random_ < 0.0 ? now_ : next_random_);
    }
    return deadline;
}

// Counts and answers one burst. Requests are counted per burst, so three frames that ran together
// add one to requests_ but can add three to replies_.
void SimEngine::end_burst(double t, std::vector<SimOutput>& out) {
    const QByteArray burst = rx_;
    rx_.clear();
    rx_complete_ = false;
    ++requests_;
    log(t, QStringLiteral("RX %1").arg(hex(burst)));
    // The burst is dropped before any parsing, so it cannot change registers, settings or the
    // bootloader's state.
    if (rx_wrong_speed_) {
        ++speed_mismatches_;
        ++unanswered_;
        log(t, QStringLiteral("ignored: the line runs at %1 baud, the sensor listens at %2")
                   .arg(rx_line_baud_)
                   .arg(baud_));
        return;
    }
    if (line_dropped_) {
        ++unanswered_;
        log(t, QStringLiteral("line dropped: no answer"));
        return;
    }
    int new_baud = 0;
    bool done = false;
    bool drop = false;
    // Filled by answer_burst() and its helpers as they recognise frames, then read right after for
    // the log texts.
    heard_.clear();
    const std::vector<QByteArray> replies = answer_burst(t, burst, &new_baud, &done, &drop);
    const QString heard = heard_.isEmpty() ? QStringLiteral("nothing it knows") : heard_.join(", ");
    // Also reached when a known request gets no reply, for instance one for another address or one
    // whose answer was lost on purpose in answer_adda().
    if (replies.empty()) {
        ++unanswered_;
        log(t, QStringLiteral("no answer to %1").arg(heard));
    }
    // Requests that ran together into one burst are answered back to back, each frame a reply
    // of its own: a fault spoils or loses frames, never half of a run of them.
    for (const QByteArray& reply : replies) {
        // All replies ask for the same start time; send() lines them up through line_free_, so the
        // delay is spent once and not per frame.
        send(t + config_.reply_delay_ms / 1000.0, reply, false,
             QStringLiteral("answer to %1").arg(heard), out);
    }
    // The answer goes out at the old speed; the sensor listens at the new one right after.
    if (new_baud > 0) {
        baud_ = new_baud;
        log(t, QStringLiteral("now at %1 baud").arg(baud_));
    }
    // Handled after the speed change, so the default speed wins when one burst contains both.
    if (done) {
        baud_ = config_.baud;
        log(t, QStringLiteral("image complete; back at %1 baud").arg(baud_));
    }
    // Set after the replies are queued, because send() withholds everything once the line is
    // dropped. It stays dropped until set_faults() is called.
    if (drop) {
        line_dropped_ = true;
        log(t, QStringLiteral("line dropped"));
    }
}

// Scans from left to right, and the first matching frame type wins at each position. A recognised
// frame is stepped over whole even when it earns no reply, so its payload is never searched for
// other frames.
std::vector<QByteArray> SimEngine::answer_burst(double t, const QByteArray& burst, int* new_baud,
                                                bool* done, bool* drop) {
    // Tested before the user trigger, so a burst of nothing but 0xFF is always read as distance
    // triggers, even if the custom trigger consists of such bytes.
    if (all_ff(burst)) {
        heard_ << QStringLiteral("trigger x%1").arg(burst.size());
        return answer_trigger(t, burst.size());
    }
    std::vector<QByteArray> replies;
    auto append = [&replies](const QByteArray& reply) {
        if (!reply.isEmpty()) {
            replies.push_back(reply);
        }
    };
    const int n = burst.size();
    int pos = 0;
    while (pos < n) {
        const QByteArray& trigger = config_.custom_trigger;
        // The empty check is essential: an empty trigger would match everywhere and advance by
        // zero bytes, and the loop would never end.
        if (!trigger.isEmpty() && burst.mid(pos, trigger.size()) == trigger) {
            heard_ << QStringLiteral("user trigger");
            append(answer_custom(t));
            pos += trigger.size();
            continue;
        }
        if (pos + 9 <= n && frames::at(burst, pos) == 0xAD && frames::at(burst, pos + 1) == 0xDA) {
            const int length = frames::be16(burst, pos + 2);
            // A frame that is cut short or fails its CRC is not skipped by its claimed length. The
            // scan goes on one byte further, so a good frame behind a damaged one is still found.
            if (length >= 9 && pos + length <= n && frames::crc_ok_at_end(burst.mid(pos, length))) {
                append(answer_adda(t, burst.mid(pos, length), new_baud, done, drop));
                pos += length;
                continue;
            }
        }
        if (ModbusSlave::is_request(burst, pos)) {
            // Lets the slave ask for measured values at the moment of the read; std::nullopt marks
            // a number that has no live value.
            auto live = [this, t](std::uint16_t number) -> std::optional<std::uint16_t> {
                bool is_live = false;
                const std::uint16_t value = live_register(t, number, &is_live);
                return is_live ? std::optional<std::uint16_t>(value) : std::nullopt;
            };
            heard_ << QStringLiteral("Modbus %1 %2 at %3")
                          .arg(frames::at(burst, pos + 1) == 0x03 ? "read" : "write")
                          .arg(frames::be16(burst, pos + 2), 4, 16, QLatin1Char('0'))
                          .arg(frames::at(burst, pos));
            const int addressed = frames::at(burst, pos);
            QByteArray answer = modbus_.answer(burst.mid(pos, 8), config_.modbus_address,
                                               config_.modbus_answer_ff, live);
            // The main sensor comes first, and the bus sensors are asked only while there is no
            // answer, so at most one reply goes out even when addresses coincide. A bus sensor set
            // to 0xFF is left out.
            for (std::size_t i = 0; answer.isEmpty() && i < bus_modbus_.size(); ++i) {
                const int address = config_.bus_sensors[i].modbus_address;
                if (addressed == address && address != 0xFF)
                    answer = bus_modbus_[i].answer(burst.mid(pos, 8), address, false, live);
            }
            append(answer);
            pos += 8;
            continue;
        }
        if (pos + 5 <= n && frames::at(burst, pos) == 0xFB &&
            (frames::at(burst, pos + 1) == 0x05 || frames::at(burst, pos + 1) == 0x06) &&
            frames::add8(burst, pos, 4) == frames::at(burst, pos + 4)) {
            heard_ << (frames::at(burst, pos + 1) == 0x05 ? QStringLiteral("threshold")
                                                          : QStringLiteral("polarity"));
            append(answer_switch(burst.mid(pos, 5)));
            pos += 5;
            continue;
        }
        if (pos + 5 <= n && frames::at(burst, pos) == 0x55 && frames::at(burst, pos + 1) == 0xAA &&
            frames::at(burst, pos + 3) == 0x01 &&
            frames::add8(burst, pos, 4) == frames::at(burst, pos + 4)) {
            const std::uint8_t address = frames::at(burst, pos + 2);
            heard_ << QStringLiteral("QXV query at %1").arg(address);
            // Addresses are compared on their low byte. Several sensors sharing one still produce
            // a single reply, and every address reports the same distance model.
            bool addressed = address == (config_.qxv_address & 0xFF);
            for (const SimConfig::BusSensor& other : config_.bus_sensors)
                addressed = addressed || address == (other.qxv_address & 0xFF);
            if (addressed) {
                append(qxv_reply(address, distance_.processed(t)));
            }
            pos += 5;
            continue;
        }
        ++pos;  // a byte that starts nothing the sensor knows
    }
    return replies;
}

QByteArray SimEngine::answer_adda(double t, const QByteArray& frame, int* new_baud, bool* done,
                                  bool* drop) {
    heard_ << describe_adda(frame);
    SimBootloader::Answer answer;
    switch (frames::at(frame, 6)) {
        case 0x01:
            answer = boot_.handshake(frame, faults_);
            break;
        case 0x02:
            answer = boot_.packet(frame, faults_);
            break;
        case 0x04:
            answer = boot_.version(frame, config_.version_text);
            break;
        case 0x05:
            answer = boot_.speed_by_code(frame);
            break;
        case 0x06:
            answer = boot_.speed_by_value(frame);
            break;
        case 0x30:
        case 0x31:
            // Measurement commands return directly, since they have no speed change, transfer end
            // or line drop to pass on.
            return wave_or_info(t, frame);
        case 0x32:
            return answer_frequency(frame);
        default:
            return {};
    }
    // Effects are handed on before the answer can be lost below, so the sensor really changes
    // speed or ends the transfer while the other end hears nothing. If a burst holds several speed
    // changes, the last one counts.
    if (answer.new_baud > 0) {
        *new_baud = answer.new_baud;
    }
    *done = *done || answer.transfer_done;
    *drop = *drop || answer.drop_line;
    // This loss happens before send(), so it does not advance the count used by lose_every and
    // corrupt_every.
    if ((faults_.lose_speed_answers && answer.new_baud > 0) ||
        (faults_.lose_last_answer && answer.transfer_done)) {
        ++lost_replies_;
        log(t, QStringLiteral("lost on purpose: %1").arg(hex(answer.reply)));
        return {};
    }
    return answer.reply;
}

QByteArray SimEngine::answer_frequency(const QByteArray& frame) {
    // Sub-code and value sit at offsets 7 and 8 with the two CRC bytes behind them, which makes 11
    // bytes the shortest usable frame.
    if (frame.size() < 11) {
        return {};
    }
    const int sub_code = frames::at(frame, 7);
    const int value = frames::at(frame, 8);
    switch (sub_code) {
        case 0x01:  // restore the default frequency
            selecting_ = false;
            frequency_ = 300;
            return frequency_reply(0, 0, 0, 1, frequency_);
        case 0x02:  // start the automatic selection
            selecting_ = true;
            select_round_ = 0;
            return frequency_reply(0, 0, 1, 0, frequency_);
        case 0x03: {  // query: a selection in progress moves on one round per query
            if (!selecting_) {
                return frequency_reply(0, 0, 0, 1, frequency_);
            }
            // Progress is given in tenths with integer division: with 3 rounds the queries report
            // 3, 6 and then 10. The old frequency is reported until the last round installs the
            // selected one.
            ++select_round_;
            const int rounds = std::max(1, config_.select_rounds);
            if (select_round_ >= rounds) {
                selecting_ = false;
                frequency_ = config_.selected_frequency;
                return frequency_reply(10, 0, 0, 1, frequency_);
            }
            return frequency_reply(select_round_ * 10 / rounds, 0, 1, 0, frequency_);
        }
        case 0x04:  // custom divider of the 48 MHz clock
            // A running selection is cancelled even if the divider is refused. Zero is rejected
            // before the division; 16 gives 4800 / 16 = 300, the default, and 7 gives 685 because
            // the remainder is dropped.
            selecting_ = false;
            if (value == 0) {
                return frequency_reply(0, 1, 0, 0, frequency_);
            }
            frequency_ = 4800 / value;
            return frequency_reply(1, 0, 0, 1, frequency_);
        default:
            return frequency_reply(0, 1, 0, 0, frequency_);
    }
}

QByteArray SimEngine::answer_switch(const QByteArray& frame) {
    const std::uint8_t b2 = frames::at(frame, 2);
    const std::uint8_t b3 = frames::at(frame, 3);
    if (frames::at(frame, 1) == 0x05) {
        // High byte first: 0x01 0x2C is stored as 300. Every 16-bit value is accepted.
        threshold_ = (b2 << 8) | b3;
        return switch_reply(0x85, b2, b3, 0);
    }
    // Refused before polarity_ is touched, so the earlier setting stays in force.
    if (b3 > 1) {
        return switch_reply(0x86, b2, b3, 1);  // no such polarity
    }
    polarity_ = b3;
    return switch_reply(0x86, b2, b3, 0);
}

std::vector<QByteArray> SimEngine::answer_trigger(double t, int count) {
    std::vector<QByteArray> replies;
    // Every answer is measured at the same t, the end of the burst, and not at the moment its own
    // trigger byte arrived.
    for (int i = 0; i < std::min(count, kMaxTriggersPerBurst); ++i) {
        if (config_.four_channel) {
            int distances[4];
            for (int k = 0; k < 4; ++k) {
                distances[k] = distance_.realtime(t, k);
            }
            replies.push_back(four_distance_frame(distances));
        } else {
            replies.push_back(distance_frame(distance_.realtime(t)));
        }
    }
    return replies;
}

QByteArray SimEngine::answer_custom(double t) {
    const int start = std::max(0, config_.custom_start);
    // The values must begin exactly at custom_start, so the header is cut or filled with zeros to
    // that length: a 2-byte header with a start of 4 gets two zero bytes.
    QByteArray reply = config_.custom_header.left(start);
    reply.append(QByteArray(start - reply.size(), '\0'));
    const int values = std::clamp(config_.custom_values, 1, 4);
    for (int k = 0; k < values; ++k) {
        const int distance = distance_.realtime(t, k);
        // One byte holds at most 255 cm, so larger distances are capped: 1234 becomes 123 and 3000
        // becomes 255. Any other width sends two bytes, high first, so 1234 goes out as 04 D2.
        if (config_.custom_width == 8) {
            reply.append(static_cast<char>(std::min(255, distance / 10)));  // centimetres
        } else {
            reply.append(static_cast<char>((distance >> 8) & 0xFF));
            reply.append(static_cast<char>(distance & 0xFF));
        }
    }
    return frames::append_crc(reply);
}

QByteArray SimEngine::wave_or_info(double t, const QByteArray& frame) {
    const std::uint8_t address = frames::at(frame, 4);
    // 0xFF is accepted whatever wave_address is. The reply repeats the address from the request,
    // so such a query is answered as 0xFF and not with the configured address.
    if (address != 0xFF && address != (config_.wave_address & 0xFF)) {
        return {};
    }
    if (frames::at(frame, 6) == 0x30) {
        InfoFields fields;
        fields.type_high = config_.product_type_high;
        fields.type_low = config_.product_type_low;
        fields.model = config_.model_text;
        fields.firmware = config_.version_text;
        fields.hardware = config_.hardware_version;
        fields.processed = distance_.processed(t);
        fields.realtime = distance_.realtime(t);
        fields.temperature = distance_.temperature_tenths(t);
        fields.value9 = frequency_;
        // The threshold is -1 until one has been set, which is reported here as 0.
        fields.value10 = std::max(0, threshold_);
        return info_reply(address, fields);
    }
    if (frame.size() < 17) {
        return {};
    }
    return waveform_reply(address, frames::be16(frame, 7), frames::be16(frame, 11),
                          frames::at(frame, 13), distance_.processed(t), config_.product_type_low,
                          wave_random_);
}

// The flag tells a live value of 0 from a register that is not live; the returned number means
// nothing when the flag is false.
std::uint16_t SimEngine::live_register(double t, std::uint16_t number, bool* live) {
    *live = true;
    switch (number) {
        case kRegProcessed:
            return static_cast<std::uint16_t>(distance_.processed(t));
        case kRegRealtime:
            return static_cast<std::uint16_t>(distance_.realtime(t));
        case kRegTemperature:
            return static_cast<std::uint16_t>(distance_.temperature_tenths(t));
        default:
            *live = false;
            return 0;
    }
}

// The single exit for answers and auto-transmitted frames, so both count towards the periodic
// faults. The bytes are taken by value because the faults alter them.
void SimEngine::send(double t, QByteArray bytes, bool unsolicited, const QString& what,
                     std::vector<SimOutput>& out) {
    if (faults_.silent || line_dropped_) {
        ++lost_replies_;
        log(t, QStringLiteral("withheld (%1): %2")
                   .arg(faults_.silent ? "silent" : "line dropped", hex(bytes)));
        return;
    }
    // Withheld frames are not counted, but lost ones are. Loss is tested first, so with lose_every
    // at 2 and corrupt_every at 4 every fourth reply is lost and none is spoiled.
    ++reply_count_;
    if (faults_.lose_every > 0 && reply_count_ % faults_.lose_every == 0) {
        ++lost_replies_;
        log(t, QStringLiteral("lost on purpose: %1").arg(hex(bytes)));
        return;
    }
    if (faults_.corrupt_every > 0 && reply_count_ % faults_.corrupt_every == 0) {
        // The last byte is the check (ADD8, or the high byte of the CRC) of every frame.
        bytes[bytes.size() - 1] = static_cast<char>(bytes.at(bytes.size() - 1) ^ 0x01);
        log(t, QStringLiteral("check spoiled on purpose"));
    }
    if (faults_.noise_bytes > 0) {
        QByteArray noise;
        // Loops on the size reached and not on the number of draws, because rejected bytes must be
        // replaced to get the full count.
        while (noise.size() < faults_.noise_bytes) {
            const int byte = noise_.range(0, 255);
            if (byte != 0xAD) {  // noise must not look like the start of an AD DA frame
                noise.append(static_cast<char>(byte));
            }
        }
        bytes.prepend(noise);
    }
    double start = std::max(t, line_free_);
    SimOutput first;
    first.baud = baud_;
    first.start = start;
    first.unsolicited = unsolicited;
    if (faults_.split_pause_ms > 0 && bytes.size() >= 2) {
        // Any noise in front counts towards the halves. A 9-byte reply splits into 4 and 5; at
        // 9600 baud with a 20 ms pause the second part starts 24.2 ms after the first.
        const int half = bytes.size() / 2;
        first.bytes = bytes.left(half);
        out.push_back(first);
        SimOutput second = first;
        second.bytes = bytes.mid(half);
        second.start = start + line_time(half, baud_) + faults_.split_pause_ms / 1000.0;
        out.push_back(second);
        // The transmitter counts as busy through the pause, so no later reply can slip in between
        // the two halves.
        line_free_ = second.start + line_time(second.bytes.size(), baud_);
    } else {
        first.bytes = bytes;
        out.push_back(first);
        line_free_ = start + line_time(bytes.size(), baud_);
    }
    ++replies_;
    // Logged with the time the first byte may leave, which can be later than the t that was asked
    // for.
    log(start, QStringLiteral("TX %1  (%2)").arg(hex(bytes), what));
}

void SimEngine::log(double t, const QString& line) const {
    if (log_) {
        log_(t, line);
    }
}

SimStats SimEngine::stats() const {
    SimStats s;
    s.requests = requests_;
    s.replies = replies_;
    s.unanswered = unanswered_;
    s.speed_mismatches = speed_mismatches_;
    s.lost_replies = lost_replies_;
    s.baud = baud_;
    boot_.fill_stats(s);
    s.line_dropped = line_dropped_;
    s.registers = modbus_.values();
    s.threshold = threshold_;
    s.polarity = polarity_;
    s.frequency = frequency_;
    // Measured at the last time given to feed() or tick(), so asking for statistics does not move
    // time forward.
    s.distance = distance_.processed(now_);
    return s;
}

}  // namespace sim
