// Ctrl+C (SIGINT) and SIGTERM as events of the main thread's event loop, so that a command can
// stop its ports the way the window's stop buttons do instead of dying mid-operation.
//
// While the object lives, both signals are blocked in the thread that made it and in every
// thread started after it (a thread inherits the mask it was started with), and they arrive
// through a signalfd that a QSocketNotifier watches. No signal handler runs at all, so nothing
// that is unsafe inside one can run. A signal that the process ignores (a background job of a
// shell without job control) stays ignored. Linux only, as the serial ports are.
#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

class InterruptSignals : public QObject {
    Q_OBJECT
  public:
    explicit InterruptSignals(QObject* parent = nullptr);
    // Takes any signal still waiting and gives back the mask the thread had.
    ~InterruptSignals() override;

    // The signal that came, without waiting for the event loop: its number, or 0 for none.
    // Each signal is reported once, here or through `interrupted`.
    int take_pending();

  signals:
    void interrupted(int signal_number);

  private:
    void on_readable();

    int fd_ = -1;
    sigset_t previous_mask_;
    QSocketNotifier* notifier_ = nullptr;
};
