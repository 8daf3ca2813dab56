#include "link/link_thread.h"

#include <QMetaObject>
#include <cmath>

LinkWorker::LinkWorker(UartCom& uart, EngineCore& core, std::function<double()> clock)
    : uart_(uart), core_(core), clock_(std::move(clock)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LinkWorker::on_timeout);
}

void LinkWorker::attach_backend() {
    if (!uart_.backend())
        return;
    connect(uart_.backend(), &SerialBackend::ready_read, this, &LinkWorker::on_ready_read,
            Qt::UniqueConnection);
    connect(uart_.backend(), &SerialBackend::failed, this, &LinkWorker::on_backend_failed,
            Qt::UniqueConnection);
}

void LinkWorker::on_backend_failed(const QString& why) {
    stop_engine();
    uart_.close_comport();
    emit port_failed(why);
}

void LinkWorker::start_engine() {
    running_ = true;
    rearm();
}

void LinkWorker::stop_engine() {
    running_ = false;
    timer_->stop();
    core_.reset_buffer();
}

void LinkWorker::run_pass() {
    if (!running_ || in_pass_)
        return;
    in_pass_ = true;
    core_.pass([this]() -> QByteArray {
        // A single-wire send is consuming its echo: the worker does not read meanwhile.
        if (uart_.rx_switch.load())
            return {};
        return uart_.rev_data().second;
    });
    in_pass_ = false;
}

void LinkWorker::on_ready_read() {
    if (uart_.rx_switch.load())
        return;
    if (!running_) {
        // Nothing consumes bytes while the engine is stopped; keep the port's buffer empty.
        if (uart_.is_open())
            uart_.rev_data();
        return;
    }
    run_pass();
    rearm();
}

void LinkWorker::on_timeout() {
    run_pass();
    rearm();
}

void LinkWorker::rearm() {
    if (!running_) {
        timer_->stop();
        return;
    }
    const double deadline = core_.next_deadline();
    if (std::isinf(deadline)) {
        timer_->stop();
        return;
    }
    // Whole milliseconds, rounded to the nearest (the engine accepts a pass half a
    // millisecond early); at least 1 ms, so that a cycle of 0 sends once per millisecond
    // instead of spinning.
    const double wait_ms = (deadline - clock_()) * 1000.0;
    const int ms = wait_ms <= 1.0 ? 1 : static_cast<int>(std::min(std::round(wait_ms), 3.6e6));
    timer_->start(ms);
}

LinkThread::LinkThread(UartCom& uart, EngineCore& core, SerialBackendFactory factory,
                       std::function<double()> clock)
    : uart_(uart) {
    thread_.setObjectName(QStringLiteral("link"));
    worker_ = new LinkWorker(uart, core, std::move(clock));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    run_sync([this, &factory] {
        uart_.set_backend(factory ? factory() : make_qt_serial_backend());
        worker_->attach_backend();
    });
}

LinkThread::~LinkThread() {
    run_sync([this] {
        worker_->stop_engine();
        uart_.close_comport();
        uart_.set_backend(nullptr);
    });
    thread_.quit();
    thread_.wait();
}

bool LinkThread::in_link_thread() const {
    return QThread::currentThread() == &thread_;
}

void LinkThread::run_sync(const std::function<void()>& f) {
    // A GUI-thread operation may move a deadline (a send restarts the cycle), so the engine
    // re-arms after each one.
    if (in_link_thread()) {
        f();
        worker_->rearm();
        return;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, &f] {
            f();
            worker_->rearm();
        },
        Qt::BlockingQueuedConnection);
}

void LinkThread::wake() {
    QMetaObject::invokeMethod(worker_, "rearm", Qt::QueuedConnection);
}
