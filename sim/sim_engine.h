// The simulated sensor over a byte stream with virtual time.
//
// Bytes from the line go in with `feed(t, bytes, line_baud)`; the passing of time with
// `tick(t)`. Both return what the sensor writes to the line, each piece tagged with the
// speed it goes out at and the earliest time its first byte may leave; the caller paces it
// at 10 bits per byte. Nothing here reads a clock, sleeps or starts a thread, so every rule
// can be exercised with made-up times.
//
// Framing: a request ends when the line has been quiet for `frame_gap()`: 5 ms, or 3.5
// characters at the sensor's speed when that is longer; a bootloader request (AD DA frame with
// a command the bootloader takes) ends at its last byte, as the bootloader reads its length
// field, so the next packet is answered without waiting for a gap. Everything heard until then is
// one burst; the burst is searched for the frames the sensor knows, in order, skipping bytes that
// start none, and the answers to all of them go out together as one burst. A burst made only of
// 0xFF bytes is a series of distance triggers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "sim/sim_bootloader.h"
#include "sim/sim_measure.h"
#include "sim/sim_modbus.h"
#include "sim/sim_types.h"

namespace sim {

class SimEngine {
  public:
    using LogSink = std::function<void(double t, const QString& line)>;

    SimEngine();
    explicit SimEngine(const SimConfig& config);

    // A new configuration keeps the state it can keep: written registers stay unless the
    // register map or the address changes; the speed becomes the new default speed when that
    // changes.
    void set_config(const SimConfig& config);
    const SimConfig& config() const { return config_; }

    // New faults also restart the reply count they use and bring a dropped line back.
    void set_faults(const SimFaults& faults);
    const SimFaults& faults() const { return faults_; }

    // Receives one line per request, answer and notable event ("RX ...", "TX ...").
    void set_log_sink(LogSink sink) { log_ = std::move(sink); }

    // Bytes heard on the line at time t. `line_baud` is the speed the other end sends at, when
    // known (0: unknown, taken to match); a burst heard at another speed than the sensor's
    // is noise to it and gets no answer.
    std::vector<SimOutput> feed(double t, const QByteArray& bytes, int line_baud = 0);
    // Time has come to t: ends a request after its quiet gap and sends auto-transmitted frames.
    std::vector<SimOutput> tick(double t);
    // When `tick` has something to do next; infinity when nothing is pending.
    double next_deadline() const;

    int current_baud() const { return baud_; }
    double frame_gap() const;
    SimStats stats() const;

    // Time that `bytes` bytes take on the line at `baud` (10 bits per byte).
    static double line_time(int bytes, int baud);

  private:
    void end_burst(double t, std::vector<SimOutput>& out);
    void random_bytes(double t, std::vector<SimOutput>& out);
    double burst_end() const;
    // One answer frame per request the burst holds, in order.
    std::vector<QByteArray> answer_burst(double t, const QByteArray& burst, int* new_baud,
                                         bool* done, bool* drop);
    QByteArray answer_adda(double t, const QByteArray& frame, int* new_baud, bool* done,
                           bool* drop);
    QByteArray answer_frequency(const QByteArray& frame);
    QByteArray answer_switch(const QByteArray& frame);
    std::vector<QByteArray> answer_trigger(double t, int count);
    QByteArray answer_custom(double t);
    QByteArray wave_or_info(double t, const QByteArray& frame);
    void send(double t, QByteArray bytes, bool unsolicited, const QString& what,
              std::vector<SimOutput>& out);
    void log(double t, const QString& line) const;
    std::uint16_t live_register(double t, std::uint16_t number, bool* live);
    void set_up_bus();

    SimConfig config_;
    SimFaults faults_;
    LogSink log_;

    QByteArray rx_;
    QStringList heard_;         // what the burst being answered held, for the log
    double rx_last_ = 0.0;      // when the last byte heard has crossed the line
    bool rx_complete_ = false;  // rx_ is one whole bootloader request: no gap to wait for
    bool rx_wrong_speed_ = false;
    int rx_line_baud_ = 0;

    int baud_ = 9600;
    double line_free_ = 0.0;  // when the sensor's transmitter is free again
    double next_auto_ = -1.0;
    double next_random_ = -1.0;  // the next burst of the random-bytes fault
    double now_ = 0.0;
    int reply_count_ = 0;  // replies counted by the lose and corrupt faults
    bool line_dropped_ = false;

    DistanceModel distance_;
    SimRandom noise_;
    SimRandom wave_random_;
    ModbusSlave modbus_;
    std::vector<ModbusSlave> bus_modbus_;  // one per entry of config_.bus_sensors
    SimBootloader boot_;

    int threshold_ = -1;
    int polarity_ = -1;
    int frequency_ = 300;
    bool selecting_ = false;
    int select_round_ = 0;

    int requests_ = 0;
    int replies_ = 0;
    int unanswered_ = 0;
    int speed_mismatches_ = 0;
    int lost_replies_ = 0;
};

}  // namespace sim
