// The simulated sensor on a real line: a pseudo-terminal it creates (the program opens the
// slave side like any serial port) or a real serial device.
//
// One thread of its own runs the engine: it waits in poll() on the line with a time-out to the
// engine's next deadline, feeds what arrives with the time and, on a pseudo-terminal, the
// speed the program set (read per chunk from the master side), and writes the engine's output
// paced at the line speed, a couple of milliseconds ahead, so that each answer arrives as one
// burst that takes as long as on a real line.
//
// Every public member may be called from any thread. Instances share nothing, so any number
// may be created, started, stopped and destroyed in one process.
#pragma once

#include <QString>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_engine.h"
#include "sim/sim_types.h"

namespace sim {

class SimPty {
  public:
    explicit SimPty(const SimConfig& config = SimConfig());
    ~SimPty();  // stops the thread and closes the line
    SimPty(const SimPty&) = delete;
    SimPty& operator=(const SimPty&) = delete;

    // Creates a new pseudo-terminal (raw mode, at the configured speed) and starts serving it.
    bool start(QString* error = nullptr);
    // Serves a real serial device instead, at the configured speed (following the speed
    // changes of an upgrade). The speed the other end uses cannot be seen there, so it is not
    // checked.
    bool start_device(const QString& device, QString* error = nullptr);
    // Path of the pseudo-terminal's slave side (or of the device); empty before a start.
    QString slave_path() const;
    // Stops the thread and closes the line; harmless when not running.
    void stop();
    bool is_running() const;

    void set_config(const SimConfig& config);
    SimConfig config() const;
    void set_faults(const SimFaults& faults);
    SimFaults faults() const;
    void set_silent(bool silent);
    void set_single_wire_echo(bool echo);
    void set_fixed_distance(int distance);

    // Receives the engine's log lines with the simulator's time in seconds; called on the
    // simulator's thread, outside its lock (so it may call stats()).
    void set_log_sink(SimEngine::LogSink sink);

    SimStats stats() const;

  private:
    struct Pending {
        QByteArray bytes;
        int baud = 9600;
        double start = 0.0;
        int sent = 0;
        bool speed_checked = false;  // turned into other bytes when the speeds differ
    };

    bool start_thread(QString* error);
    void close_fds();
    void run();
    void wake();
    double now() const;
    void take(const std::vector<SimOutput>& outputs);
    void write_due(double t);
    double next_write(double t) const;
    void deliver_logs();
    void read_notifications();

    mutable std::mutex mutex_;  // guards engine_, logs_ and sink_
    SimEngine engine_;
    std::vector<std::pair<double, QString>> logs_;
    SimEngine::LogSink sink_;

    // Owned by the simulator's thread while it runs.
    std::deque<Pending> queue_;
    double retry_at_ = 0.0;
    int device_baud_ = 0;

    int master_fd_ = -1;  // the line: pty master or device
    int slave_fd_ = -1;   // kept open so that the pty lives while the program reopens it
    // Opens and closes of the slave side, seen through inotify: while nobody has it open the
    // line is dead, so what the sensor sends then is lost, as on a real port.
    int notify_fd_ = -1;
    int openers_ = -1;  // -1: unknown (taken as listening)
    int wake_fds_[2] = {-1, -1};
    bool device_mode_ = false;
    QString path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> paced_output_{true};  // a copy of the configuration's, for the writer
    const double origin_;
};

}  // namespace sim
