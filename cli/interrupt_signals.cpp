/*
 * The constructor blocks both signals and opens a signalfd for them, the notifier calls
 * on_readable() when one waits, and that drains the descriptor through take_pending(), which can
 * also be called directly.
 */
#include "cli/interrupt_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>

namespace {
sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

InterruptSignals::InterruptSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = interrupt_set();
    sigemptyset(&previous_mask_);
    // Blocking comes before signalfd(): a signal arriving in between stays pending for the
    // descriptor instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // Without the descriptor the signals keep their usual effect.
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { on_readable(); });
}

InterruptSignals::~InterruptSignals() {
    if (fd_ < 0)
        return;
    // The notifier goes first, so that it does not watch a closed descriptor.
    delete notifier_;
    // What came after the last look is consumed here: unblocked, it would end the process
    // after its result lines were written.
    while (take_pending() != 0) {
    }
    ::close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int InterruptSignals::take_pending() {
    if (fd_ < 0)
        return 0;
    signalfd_siginfo info{};
    ssize_t n = 0;
    do {
        n = ::read(fd_, &info, sizeof info);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

void InterruptSignals::on_readable() {
    int signal_number = 0;
    // Signals waiting together give one emission with the number read last: 2 and then 15 emits
    // 15.
    while (const int s = take_pending())
        signal_number = s;
    if (signal_number != 0)
        emit interrupted(signal_number);
}
