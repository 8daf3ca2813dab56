#include "link/link_thread.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "link/network_backend.h"

LinkWorker::LinkWorker(SerialLink& uart, EngineCore& core, std::function<double()> clock)
    : uart_(uart), core_(core), clock_(std::move(clock)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LinkWorker::on_timeout);
    // Answer bytes read together with a single-wire echo are announced by no readyRead.
    uart_.reply_waiting = [this] {
        QMetaObject::invokeMethod(
            this, [this] { on_ready_read(); }, Qt::QueuedConnection);
    };
}

LinkWorker::~LinkWorker() {
    uart_.reply_waiting = nullptr;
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
    uart_.close_port();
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
        if (uart_.echo_wait.load())
            return {};
        return uart_.read_received().second;
    });
    in_pass_ = false;
}

void LinkWorker::on_ready_read() {
    if (uart_.echo_wait.load())
        return;
    if (!running_) {
        // Nothing consumes bytes while the engine is stopped; keep the port's buffer empty.
        if (uart_.is_open())
            uart_.read_received();
        return;
    }
    run_pass();
    rearm();
}

void LinkWorker::on_timeout() {
    // The timer is armed a little early (it counts whole milliseconds, and the event loop may
    // add one): the last stretch to the deadline is slept precisely, so that a cycle or the
    // end of a quiet gap is met to well under a millisecond. Bytes arriving meanwhile wait in
    // the port and are read by the pass.
    if (running_) {
        const double left = core_.next_deadline() - clock_();
        if (left > 2 * kFinalStretch) {
            rearm();  // woken far too early: wait again
            return;
        }
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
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
    // A deadline already passed (a cycle of 0) is served after 1 ms, so that such a cycle
    // sends once per millisecond instead of spinning. Otherwise the timer fires up to
    // kFinalStretch early, in whole milliseconds, and on_timeout() sleeps the rest.
    const double wait = deadline - clock_();
    int ms = 1;
    if (wait > 0) {
        const double early_ms = std::floor((wait - kFinalStretch) * 1000.0);
        ms = static_cast<int>(std::clamp(early_ms, 0.0, 3.6e6));
    }
    timer_->start(ms);
}

// One operation handed to the link thread. Shared by both threads, so that an operation that
// finishes after its caller stopped waiting still has somewhere to say it is done.
struct LinkThread::Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::function<void()> f;
};

LinkThread::LinkThread(SerialLink& uart, EngineCore& core, SerialBackendFactory factory,
                       std::function<double()> clock, std::function<void(const QString&)> console,
                       int bound_ms)
    : thread_(new QThread), uart_(uart), console_(std::move(console)), bound_ms_(bound_ms) {
    thread_->setObjectName(QStringLiteral("link"));
    worker_ = new LinkWorker(uart, core, std::move(clock));
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
    run_sync([this, factory] {
        uart_.set_backend(factory ? factory() : make_port_backend());
        worker_->attach_backend();
    });
}

LinkThread::~LinkThread() {
    if (!shut_down_)
        shut_down();
    if (joined_)
        delete thread_;
    // Otherwise the thread is still inside an operation: it and its worker are left as they
    // are, since destroying a running thread would end the program on the spot.
}

bool LinkThread::shut_down() {
    shut_down_ = true;
    run_sync([this] {
        worker_->stop_engine();
        uart_.close_port();
        uart_.set_backend(nullptr);
    });
    thread_->quit();
    joined_ = thread_->wait(static_cast<unsigned long>(bound_ms_ > 0 ? bound_ms_ : 0));
    if (!joined_)
        say(QStringLiteral("串口线程在 %1 ms 内没有结束").arg(bound_ms_));
    return joined_;
}

bool LinkThread::join(int ms) {
    if (!joined_)
        joined_ = thread_->wait(static_cast<unsigned long>(ms > 0 ? ms : 0));
    return joined_;
}

void LinkThread::say(const QString& line) const {
    if (console_)
        console_(line);
}

bool LinkThread::in_link_thread() const {
    return QThread::currentThread() == thread_;
}

bool LinkThread::run_sync(std::function<void()> f) {
    // A GUI-thread operation may move a deadline (a send restarts the cycle), so the engine
    // re-arms after each one.
    if (in_link_thread()) {
        f();
        worker_->rearm();
        return true;
    }
    if (running_) {
        std::lock_guard<std::mutex> lock(running_->mutex);
        if (!running_->done) {
            // Queued behind it, this one would wait out its whole bound too.
            say(QStringLiteral("串口操作仍未完成，本次操作未执行"));
            return false;
        }
    }
    running_.reset();
    auto op = std::make_shared<Pending>();
    op->f = std::move(f);
    LinkWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_,
        [op, worker] {
            op->f();
            op->f = nullptr;  // what it holds is released in this thread
            worker->rearm();
            std::lock_guard<std::mutex> lock(op->mutex);
            op->done = true;
            op->finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(op->mutex);
    if (op->finished.wait_for(lock, std::chrono::milliseconds(bound_ms_),
                              [&op] { return op->done; }))
        return true;
    running_ = op;
    say(QStringLiteral("串口操作在 %1 ms 内没有完成（驱动无响应？）").arg(bound_ms_));
    return false;
}

void LinkThread::run_async(std::function<void()> f) {
    if (in_link_thread()) {
        f();
        worker_->rearm();
        return;
    }
    LinkWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_,
        [f = std::move(f), worker] {
            f();
            worker->rearm();
        },
        Qt::QueuedConnection);
}

void LinkThread::wake() {
    QMetaObject::invokeMethod(worker_, "rearm", Qt::QueuedConnection);
}
