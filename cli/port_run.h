// One port of a command run: its own link (SerialLink, EngineCore and LinkThread, as in the
// window) serving one job, a LinkClient. Every port runs in its own link thread, so many ports work
// in parallel; results come back to the main thread through queued calls.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "cli/job_context.h"
#include "link/engine_core.h"
#include "link/link_thread.h"
#include "link/link_times.h"
#include "link/serial_backend.h"
#include "link/serial_link.h"

struct PortRunOptions {
    PortSettings settings;  // name, speed, framing
    bool single_wire = false;
    int language = 1;
    SerialBackendFactory backend_factory;  // default: make_port_backend()
    std::function<double()> clock;         // default: program_seconds
    std::function<qint64()> wall_clock;    // ms since 1970 UTC; default: the system's clock
    const whole_file::FileCalls* file_calls = nullptr;  // default: the system's
};

class PortRun : public QObject, private JobContext, private EngineHost {
    Q_OBJECT
  public:
    PortRun(PortRunOptions options, JobMaker make_job, QObject* parent = nullptr);
    ~PortRun() override;

    QString port() const { return options_.settings.name; }
    // Starts opening the port and returns: the job starts in the link thread once the port is
    // open, and a port that cannot be opened (or whose open outlives its bound) finishes.
    // So any number of ports open at the same time.
    void start();
    // Ctrl+C or SIGTERM: the job stops as the window's stop button stops it and finishes with
    // a result marked interrupted. A port that is not running yet finishes without opening. A
    // link thread that does not get to it within the bound finishes the port from here.
    void interrupt();
    bool done() const { return done_; }
    bool succeeded() const { return ok_; }

  signals:
    void event(const QString& port, const JobEvent& event);
    void progressed(const QString& port, const QString& text);
    void warned(const QString& port, const QString& text);
    void finished(const QString& port, bool ok, const JobEvent& result);

  private:
    // JobContext (link thread). `send` is also the EngineHost's: it carries out a job's send
    // effect.
    void send(const QByteArray& bytes) override;
    void send_next_now() override;
    PortOpenResult reopen_at(int baud) override;
    PortOpenResult try_speed(int baud) override;
    double now() const override;
    qint64 utc_ms() const override { return options_.wall_clock(); }
    bool reply_pending() const override { return link_->rx_buffered > 0; }
    int language() const override { return options_.language; }
    void report(const JobEvent& e) override;
    void progress(const QString& text) override;
    void warn(const QString& text) override;
    void finish(bool ok, const JobEvent& result) override;
    QString port_identity() const override { return link_->open_port_identity(); }
    const whole_file::FileCalls& file_calls() const override {
        return options_.file_calls ? *options_.file_calls : whole_file::system_calls();
    }

    // EngineHost (link thread): the job is the client while it runs.
    LinkClient* client() const override { return running_ ? job_.get() : nullptr; }
    bool send_enabled() const override { return running_.load(); }
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void console(const QString& line) override { keep_console_line(line); }

    void keep_console_line(const QString& line);
    void fail_now(const QString& reason, const QString& kind = QStringLiteral("error"));
    void on_port_lost(const QString& why);  // link thread
    QString lost_text(const QString& why) const;

    PortRunOptions options_;
    JobMaker make_job_;
    std::unique_ptr<CommandJob> job_;  // made in the link thread once the port is open
    LinkTimes times_;
    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<EngineCore> core_;
    std::unique_ptr<LinkThread> thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> open_returned_{false};
    // Ctrl+C or SIGTERM came: an open under way is abandoned and reported as interrupted.
    std::atomic<bool> interrupt_asked_{false};
    // The port's backend, made in the link thread before the run starts; only its
    // thread-safe abandon_open() is called from elsewhere.
    std::atomic<SerialBackend*> backend_{nullptr};
    bool done_ = false;  // main thread: the finished signal was seen
    bool ok_ = false;
    mutable std::mutex console_mutex_;
    std::deque<QString> console_lines_;  // the latest diagnostic lines, for error reasons
};
