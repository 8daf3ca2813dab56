/*
 * Plays the device at the master side of a pseudo-terminal pair. The constructor makes the slave
 * raw and starts a thread, which stores each chunk it reads and sends back the echo, the reply or
 * both. The mutex guards the stored bytes and the reply, and the switches are atomics, so a test
 * may change them while the thread runs.
 */
#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "sim/tty_speed.h"

PtyPeer::PtyPeer() {
    char name[256] = {0};
    // On failure the thread is not started and the path stays empty.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    path_ = QString::fromLocal8Bit(name);
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        ::close(master_);
    // Kept open until now, so that the master sees no hang-up when the program closes its end.
    if (slave_ >= 0)
        ::close(slave_);
}

void PtyPeer::set_reply(const QByteArray& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = reply;
}

void PtyPeer::write(const QByteArray& bytes) {
    if (master_ >= 0)
        (void)!::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray PtyPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void PtyPeer::clear_received() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

int PtyPeer::line_speed() const {
    return sim::tty_speed(master_);
}

void PtyPeer::run() {
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[512];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        const QByteArray chunk(buf, static_cast<int>(n));
        // Copied out so that no write or pause holds the lock.
        QByteArray reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += chunk;
            reply = reply_;
        }
        if (echo_ && together_ && !reply.isEmpty()) {
            write(chunk + reply);
            continue;
        }
        if (echo_)
            write(chunk);
        if (!reply.isEmpty()) {
            ::usleep(3000);
            write(reply);
        }
    }
}
