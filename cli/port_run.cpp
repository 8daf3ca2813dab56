#include "cli/port_run.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include "link/clock.h"
#include "link/network_backend.h"
#include "link/network_port_name.h"
#include "link/port_path.h"

namespace {
constexpr std::size_t kKeptConsoleLines = 16;

QString device_path(const QString& name) {
    return port_path::device_path(name);
}

// The result of a port interrupted by Ctrl+C or SIGTERM before its job ran.
JobEvent interrupted_before_open() {
    JobEvent e{
        QStringLiteral("result"), {}, QStringLiteral("interrupted before the port was opened")};
    mark_interrupted(e);
    e.fields.insert(QStringLiteral("error"), e.text);
    return e;
}
}  // namespace

PortRun::PortRun(PortRunOptions options, JobMaker make_job, QObject* parent)
    : QObject(parent), options_(std::move(options)), make_job_(std::move(make_job)) {
    if (!options_.clock)
        options_.clock = program_seconds;
    if (!options_.wall_clock)
        options_.wall_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!options_.backend_factory)
        options_.backend_factory = [] { return make_port_backend(); };
    const bool single_wire = options_.single_wire;
    // No page: a command's traffic enters no traffic log.
    link_ = std::make_unique<SerialLink>(
        times_,
        SerialLinkHooks{nullptr, [](int) { return false; }, [single_wire] { return single_wire; },
                        [](int, double, const QByteArray&) {},
                        [this](const QString& line) { keep_console_line(line); }, options_.clock,
                        [] { return QList<PortInfo>(); }});
    EngineHost& host = *this;
    core_ = std::make_unique<EngineCore>(times_, *link_, host, options_.clock);
    // Connecting to a network port and its option negotiation each take up to the connect
    // time-out; the wait for the open covers both.
    const int bound = network_port::is_network_name(options_.settings.name)
                          ? 2 * kDefaultConnectTimeoutMs + LinkThread::kDefaultBoundMs
                          : LinkThread::kDefaultBoundMs;
    SerialBackendFactory factory = [make = options_.backend_factory, this] {
        std::unique_ptr<SerialBackend> backend = make();
        backend_ = backend.get();
        return backend;
    };
    thread_ = std::make_unique<LinkThread>(
        *link_, *core_, std::move(factory), options_.clock,
        [this](const QString& line) { keep_console_line(line); }, bound);
    // In the link thread, where the job lives, once the operation that found the loss is
    // over: the job may finish with what it has.
    LinkWorker* worker = thread_->worker();
    connect(
        worker, &LinkWorker::port_failed, worker, [this](const QString& why) { on_port_lost(why); },
        Qt::QueuedConnection);
}

PortRun::~PortRun() {
    running_ = false;
    thread_->shut_down();
}

void PortRun::keep_console_line(const QString& line) {
    std::lock_guard<std::mutex> lock(console_mutex_);
    console_lines_.push_back(line);
    while (console_lines_.size() > kKeptConsoleLines)
        console_lines_.pop_front();
}

void PortRun::start() {
    const QString path = device_path(options_.settings.name);
    if (!network_port::is_network_name(options_.settings.name) && !QFileInfo::exists(path)) {
        fail_now(QStringLiteral("unknown port: %1 does not exist").arg(path));
        return;
    }
    // The open runs in the link thread while this thread goes on: every port connects at the
    // same time, and one that takes its whole connect time-out holds up no other. An open that
    // does not return within the bound (a hung driver) fails the port here.
    QTimer::singleShot(thread_->bound_ms(), this, [this, path] {
        if (open_returned_)
            return;
        const PortOpenResult hung = PortOpenResult::failed(PortOpenResult::Failure::TimedOut, path,
                                                           QString::number(thread_->bound_ms()));
        fail_now(port_open_text(hung, options_.language));
    });
    const PortSettings settings = options_.settings;
    LinkWorker* worker = thread_->worker();
    thread_->run_async([this, settings, worker] {
        if (interrupt_asked_) {
            open_returned_ = true;
            finish(false, interrupted_before_open());
            return;
        }
        const PortOpenResult opened = link_->open(settings);
        open_returned_ = true;
        if (interrupt_asked_) {
            // Ctrl+C while it connected: whatever the open came to, the command was interrupted.
            finish(false, interrupted_before_open());
            return;
        }
        if (!opened.ok()) {
            fail_now((options_.language == 0 ? QStringLiteral("无法打开串口：")
                                             : QStringLiteral("cannot open the port: ")) +
                     port_open_text(opened, options_.language));
            return;
        }
        if (finished_)
            return;  // given up while it opened
        job_ = make_job_(*this);
        if (finished_ || !job_)
            return;
        running_ = true;
        times_.last_write = 0.0;  // the first frame goes out at once
        worker->start_engine();
    });
}

void PortRun::interrupt() {
    if (finished_)
        return;
    interrupt_asked_ = true;
    // A network port that is still connecting gives up now instead of after its time-out.
    if (!open_returned_)
        if (SerialBackend* backend = backend_.load())
            backend->abandon_open();
    // In the link thread, where the job lives. The run's destructor joins that thread before
    // anything of the run is freed, so the call never finds the run gone.
    QMetaObject::invokeMethod(
        thread_->worker(),
        [this] {
            if (finished_)
                return;
            if (job_ && running_)
                job_->interrupt();
            if (!finished_) {
                if (!job_) {
                    finish(false, interrupted_before_open());
                    return;
                }
                JobEvent e{QStringLiteral("result"), {}, QStringLiteral("interrupted")};
                mark_interrupted(e);
                e.fields.insert(QStringLiteral("error"), e.text);
                finish(false, e);
            }
        },
        Qt::QueuedConnection);
    QTimer::singleShot(thread_->bound_ms(), this, [this] {
        if (finished_)
            return;
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = QStringLiteral("interrupted; the port did not stop within %1 ms")
                     .arg(thread_->bound_ms());
        mark_interrupted(e);
        e.fields.insert(QStringLiteral("error"), e.text);
        finish(false, e);
    });
}

void PortRun::fail_now(const QString& reason, const QString& kind) {
    JobEvent e;
    e.kind = kind;
    e.fields.insert(QStringLiteral("error"), reason);
    e.text = reason;
    finish(false, e);
}

QString PortRun::lost_text(const QString& why) const {
    const QString reason = why.isEmpty() ? QStringLiteral("device error")
                                         : network_reason_text(why, options_.language);
    return QStringLiteral("port lost: %1").arg(reason);
}

void PortRun::on_port_lost(const QString& why) {
    if (finished_)
        return;
    const QString text = lost_text(why);
    if (job_ && running_)
        job_->port_lost(text);
    if (!finished_)
        fail_now(text);
}

// ---- link thread ----

void PortRun::send(const QByteArray& bytes) {
    link_->send_data(bytes);
}

void PortRun::send_next_now() {
    times_.last_write = 0.0;
}

PortOpenResult PortRun::reopen_at(int baud) {
    PortSettings s = options_.settings;
    s.baud = baud;
    link_->close_port();
    const PortOpenResult result = link_->open(s);
    if (!result.ok())
        link_->close_port();
    return result;
}

PortOpenResult PortRun::try_speed(int baud) {
    return link_->try_speed(baud);
}

double PortRun::now() const {
    return options_.clock();
}

void PortRun::report(const JobEvent& e) {
    const QString port = options_.settings.name;
    QMetaObject::invokeMethod(
        this, [this, port, e] { emit event(port, e); }, Qt::QueuedConnection);
}

void PortRun::progress(const QString& text) {
    const QString port = options_.settings.name;
    QMetaObject::invokeMethod(
        this, [this, port, text] { emit progressed(port, text); }, Qt::QueuedConnection);
}

void PortRun::warn(const QString& text) {
    const QString port = options_.settings.name;
    QMetaObject::invokeMethod(
        this, [this, port, text] { emit warned(port, text); }, Qt::QueuedConnection);
}

void PortRun::finish(bool ok, const JobEvent& result) {
    bool expected = false;
    if (!finished_.compare_exchange_strong(expected, true))
        return;
    running_ = false;
    const QString port = options_.settings.name;
    QMetaObject::invokeMethod(
        this,
        [this, port, ok, result] {
            done_ = true;
            ok_ = ok;
            emit finished(port, ok, result);
        },
        Qt::QueuedConnection);
}
