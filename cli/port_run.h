// One port of a command run: its own link (SerialLink, EngineCore and LinkThread, as in the
// window) driving one PortJob. Every port runs in its own link thread, so many ports work in
// parallel; results come back to the main thread through queued calls.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "cli/port_job.h"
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
};

class PortRun : public QObject, private JobContext, private EngineHooks {
    Q_OBJECT
  public:
    PortRun(PortRunOptions options, std::unique_ptr<PortJob> job, QObject* parent = nullptr);
    ~PortRun() override;

    QString port() const { return options_.settings.name; }
    // Opens the port and starts the job; a port that cannot be opened finishes at once.
    void start();
    bool done() const { return done_; }
    bool succeeded() const { return ok_; }

  signals:
    void event(const QString& port, const JobEvent& event);
    void progressed(const QString& port, const QString& text);
    void finished(const QString& port, bool ok, const JobEvent& result);

  private:
    // JobContext (link thread).
    void send(const QByteArray& bytes) override;
    void send_next_now() override;
    bool reopen(int baud) override;
    double now() const override;
    bool reply_pending() const override { return link_->rx_buffered > 0; }
    int language() const override { return options_.language; }
    void report(const JobEvent& e) override;
    void progress(const QString& text) override;
    void finish(bool ok, const JobEvent& result) override;

    // EngineHooks (link thread).
    int current_page() const override { return 0; }
    bool send_enabled() const override { return running_.load(); }
    double cycle_seconds(int, double) const override { return job_->cycle_seconds(); }
    double gap_seconds(int) const override { return job_->gap_seconds(); }
    void send_command() override;
    void counters_changed(int, int) override {}
    void log_reply(double, const QByteArray&) override {}
    void dispatch_reply(const QByteArray& reply) override;
    void console(const QString& line) override { keep_console_line(line); }

    void keep_console_line(const QString& line);
    QString open_failure() const;
    void fail_now(const QString& reason, const QString& kind = QStringLiteral("error"));
    void on_port_lost(const QString& why);

    PortRunOptions options_;
    std::unique_ptr<PortJob> job_;
    LinkTimes times_;
    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<EngineCore> core_;
    std::unique_ptr<LinkThread> thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    bool done_ = false;  // main thread: the finished signal was seen
    bool ok_ = false;
    mutable std::mutex console_mutex_;
    std::deque<QString> console_lines_;  // the latest diagnostic lines, for error reasons
};
