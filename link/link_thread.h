// The link thread: an event-loop thread that owns the port object and runs the engine.
//
// The engine wakes on every received chunk (readyRead) and on a precise single-shot timer
// armed for its next deadline (end of the quiet gap, next cycle); it never spins. Anything
// that moves a deadline from the GUI thread calls wake(). GUI-thread port operations run
// here through run_sync(), which serialises every use of the port. Every wait for the link
// thread has a bound: a port operation that does not return (a hung adapter driver) leaves
// the GUI thread running and is reported on the console.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "link/engine_core.h"
#include "link/serial_backend.h"
#include "link/serial_link.h"

class LinkWorker : public QObject {
    Q_OBJECT
  public:
    // The timer is armed to wake the worker about this long before a deadline; the rest is
    // slept (at most twice this long, else the timer is armed again).
    static constexpr double kFinalStretch = 0.002;

    LinkWorker(SerialLink& uart, EngineCore& core, std::function<double()> clock);
    ~LinkWorker() override;

    void start_engine();  // the worker starts (port opened by the open button)
    void stop_engine();   // the worker ends (port closed)
    bool engine_running() const { return running_; }

  public slots:
    void rearm();
    void on_ready_read();
    void on_timeout();
    void attach_backend();
    // The device failed for good (unplugged, far end hung up): the port is closed at once so
    // that a dead line cannot keep the thread busy, and the GUI is told.
    void on_backend_failed(const QString& why);

  signals:
    void port_failed(const QString& why);

  private:
    void run_pass();

    SerialLink& uart_;
    EngineCore& core_;
    std::function<double()> clock_;
    QTimer* timer_ = nullptr;
    bool running_ = false;
    bool in_pass_ = false;
};

class LinkThread {
  public:
    // How long the GUI thread waits for one port operation, and for the thread at exit.
    static constexpr int kDefaultBoundMs = 3000;

    LinkThread(SerialLink& uart, EngineCore& core, SerialBackendFactory factory,
               std::function<double()> clock, std::function<void(const QString&)> console = nullptr,
               int bound_ms = kDefaultBoundMs);
    // Calls shut_down() unless that was done. A thread that could not be joined is left
    // running and its objects are not freed (see shut_down).
    ~LinkThread();

    // Runs `f` in the link thread (directly when already there) and waits at most the bound.
    // False when it did not finish in time, or when an earlier operation is still running:
    // the console says so and `f` may still run later. `f` is kept alive by the link thread,
    // so it must carry what it uses by value (or refer to objects that outlive the link);
    // results come back through call().
    bool run_sync(std::function<void()> f);

    // Runs `f` in the link thread without waiting for it (directly when already there); `f`
    // carries what it uses as for run_sync() and reports its own result. A run_sync() made
    // meanwhile runs after it.
    void run_async(std::function<void()> f);

    // The same for an operation with a result: nothing when it did not finish in time.
    template <typename R>
    std::optional<R> call(std::function<R()> f) {
        auto result = std::make_shared<std::optional<R>>();
        auto slot = std::make_shared<std::mutex>();
        const bool done = run_sync([f = std::move(f), result, slot] {
            R value = f();
            std::lock_guard<std::mutex> lock(*slot);
            *result = std::move(value);
        });
        if (!done)
            return std::nullopt;
        std::lock_guard<std::mutex> lock(*slot);
        return *result;
    }

    // Stops the engine, closes the port and ends the thread, waiting at most the bound for
    // each. False when the thread is still inside an operation: the caller must not free what
    // the link uses (the program then ends without the usual clean-up).
    bool shut_down();
    // Waits at most `ms` more for a thread that shut_down() could not join.
    bool join(int ms);

    bool in_link_thread() const;
    // Asks the engine to recompute its deadline; callable from any thread.
    void wake();

    LinkWorker* worker() const { return worker_; }
    int bound_ms() const { return bound_ms_; }

    struct Pending;

  private:
    void say(const QString& line) const;

    QThread* thread_;
    LinkWorker* worker_ = nullptr;
    SerialLink& uart_;
    std::function<void(const QString&)> console_;
    int bound_ms_;
    std::shared_ptr<Pending> running_;  // the last operation that timed out, if any
    bool shut_down_ = false;
    bool joined_ = false;
};
