#include "cli/port_run.h"

#include <QFileInfo>
#include <QMetaObject>

#include "link/clock.h"

namespace {
constexpr std::size_t kKeptConsoleLines = 16;

QString device_path(const QString& name) {
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}
}  // namespace

PortRun::PortRun(PortRunOptions options, JobMaker make_job, QObject* parent)
    : QObject(parent), options_(std::move(options)), make_job_(std::move(make_job)) {
    if (!options_.clock)
        options_.clock = program_seconds;
    if (!options_.backend_factory)
        options_.backend_factory = [] { return make_qt_serial_backend(); };
    const bool single_wire = options_.single_wire;
    // No page: a command's traffic enters no traffic log.
    link_ = std::make_unique<SerialLink>(
        times_,
        SerialLinkHooks{nullptr, [](int) { return false; }, [single_wire] { return single_wire; },
                        [](int, double, const QByteArray&) {},
                        [this](const QString& line) { keep_console_line(line); }, options_.clock,
                        [] { return QStringList(); }});
    EngineHost& host = *this;
    core_ = std::make_unique<EngineCore>(times_, *link_, host, options_.clock);
    thread_ =
        std::make_unique<LinkThread>(*link_, *core_, options_.backend_factory, options_.clock,
                                     [this](const QString& line) { keep_console_line(line); });
    connect(thread_->worker(), &LinkWorker::port_failed, this, &PortRun::on_port_lost,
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

QString PortRun::open_failure() const {
    // The link reports "打开串口失败" followed by the reason the port gave (the permission
    // hint names the device's group).
    std::lock_guard<std::mutex> lock(console_mutex_);
    for (auto it = console_lines_.rbegin(); it != console_lines_.rend(); ++it) {
        if (*it == QStringLiteral("打开串口失败"))
            break;
        if (!it->isEmpty())
            return *it;
    }
    return QStringLiteral("the port could not be opened");
}

void PortRun::start() {
    const QString path = device_path(options_.settings.name);
    if (!QFileInfo::exists(path)) {
        fail_now(QStringLiteral("unknown port: %1 does not exist").arg(path));
        return;
    }
    const PortSettings settings = options_.settings;
    SerialLink* link = link_.get();
    const std::optional<bool> opened =
        thread_->call<bool>([link, settings] { return link->open_port(settings) == 1; });
    if (!opened) {
        fail_now(QStringLiteral("the port did not open within %1 ms (driver not responding?)")
                     .arg(thread_->bound_ms()));
        return;
    }
    if (!*opened) {
        QString reason = open_failure();
        if (reason.contains(QStringLiteral("locking")))
            reason += QStringLiteral(" (the port is in use by another program)");
        fail_now(QStringLiteral("cannot open the port: %1").arg(reason));
        return;
    }
    LinkWorker* worker = thread_->worker();
    thread_->run_sync([this, worker] {
        job_ = make_job_(*this);
        if (finished_ || !job_)
            return;
        running_ = true;
        times_.last_write = 0.0;  // the first frame goes out at once
        worker->start_engine();
    });
}

void PortRun::fail_now(const QString& reason, const QString& kind) {
    JobEvent e;
    e.kind = kind;
    e.fields.insert(QStringLiteral("error"), reason);
    e.text = reason;
    finish(false, e);
}

void PortRun::on_port_lost(const QString& why) {
    if (finished_)
        return;
    fail_now(
        QStringLiteral("port lost: %1").arg(why.isEmpty() ? QStringLiteral("device error") : why));
}

// ---- link thread ----

void PortRun::send(const QByteArray& bytes) {
    link_->send_data(bytes);
}

void PortRun::send_next_now() {
    times_.last_write = 0.0;
}

bool PortRun::reopen(int baud) {
    PortSettings s = options_.settings;
    s.baud = baud;
    link_->close_port();
    if (link_->open_port(s) == 1)
        return true;
    link_->close_port();
    return false;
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
