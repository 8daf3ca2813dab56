// The link thread: an event-loop thread that owns the port object and runs the engine.
//
// The engine wakes on every received chunk (readyRead) and on a precise single-shot timer
// armed for its next deadline (end of the quiet gap, next cycle); it never spins. Anything
// that moves a deadline from the GUI thread calls wake(). GUI-thread port operations run
// here synchronously through run_sync(), which serialises every use of the port.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "link/engine_core.h"
#include "link/serial_backend.h"
#include "link/uart_com.h"

class LinkWorker : public QObject {
    Q_OBJECT
  public:
    LinkWorker(UartCom& uart, EngineCore& core, std::function<double()> clock);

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

    UartCom& uart_;
    EngineCore& core_;
    std::function<double()> clock_;
    QTimer* timer_ = nullptr;
    bool running_ = false;
    bool in_pass_ = false;
};

class LinkThread {
  public:
    LinkThread(UartCom& uart, EngineCore& core, SerialBackendFactory factory,
               std::function<double()> clock);
    ~LinkThread();  // stops the engine, closes the port and joins the thread

    // Runs `f` in the link thread and waits for it (directly when already there).
    void run_sync(const std::function<void()>& f);
    bool in_link_thread() const;
    // Asks the engine to recompute its deadline; callable from any thread.
    void wake();

    LinkWorker* worker() const { return worker_; }

  private:
    QThread thread_;
    LinkWorker* worker_ = nullptr;
    UartCom& uart_;
};
