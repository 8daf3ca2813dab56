/*
 * Runs a SimEngine on a serial line, a new pseudo-terminal or a real device, from one worker
 * thread. start() or start_device() prepares the descriptors and start_thread() launches run(),
 * which waits in ppoll(), feeds received bytes to the engine, queues the results through take()
 * and sends them in time through write_due(). mutex_ guards the engine and the log sink, which
 * other threads reach through the setters, while the output queue and the count of openers belong
 * to the worker while it runs. stop() joins the worker before it closes the descriptors.
 */
#include "sim/sim_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sim/tty_speed.h"

namespace sim {

namespace {

// How far ahead of the line the writer stays, so that a late wake-up of this thread does
// not open a pause inside an answer.
constexpr double kWriteAhead = 0.002;
// What a receiver at another speed makes of a byte: some other byte.
constexpr unsigned char kOtherSpeedMask = 0x5A;
// Seconds to wait after the line took nothing, so that a full buffer does not make the worker
// spin.
constexpr double kRetryDelay = 0.005;

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_error(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// Reads errno, so it has to be called before anything else, such as close(), can overwrite it.
QString errno_text(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool make_raw(int fd, int baud) {
    struct termios settings {};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    // Raw mode switches off echo, line editing and character translation, which would alter binary
    // frames, for instance by turning 0x0D into 0x0A. CLOCAL ignores the modem control lines, and
    // CREAD enables the receiver.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return false;
    }
    return set_tty_speed(fd, baud);
}

// Adds to the flags already set instead of replacing them. FD_CLOEXEC keeps the descriptor from
// leaking into programs this process starts.
void set_flags(int fd, int flags) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | flags);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

SimPty::SimPty(const SimConfig& config)
    : engine_(config), paced_output_(config.paced_output), origin_(steady_seconds()) {
    // Only stores the line and takes no lock itself, as the engine is called with mutex_ held;
    // deliver_logs() passes the lines on later.
    engine_.set_log_sink([this](double t, const QString& line) { logs_.emplace_back(t, line); });
}

SimPty::~SimPty() {
    stop();
}

bool SimPty::start(QString* error) {
    if (running_) {
        set_error(error, QStringLiteral("already running"));
        return false;
    }
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        set_error(error, errno_text("openpty"));
        return false;
    }
    char name[256] = {};
    if (ttyname_r(slave, name, sizeof name) != 0 || !make_raw(slave, config().baud)) {
        set_error(error, errno_text("pseudo-terminal setup"));
        ::close(master);
        ::close(slave);
        return false;
    }
    set_flags(master, O_NONBLOCK);
    set_flags(slave, O_NONBLOCK);
    master_fd_ = master;
    // Keeping the slave side open holds the pseudo-terminal alive between programs; without it the
    // master would report a hang-up each time the last one closes the port.
    slave_fd_ = slave;
    device_mode_ = false;
    path_ = QString::fromLocal8Bit(name);
    // -1 means the number of openers is unknown, and output is then written as if someone
    // listened. With the watch in place counting starts at 0, and the slave descriptor held here
    // is not included because it was opened before the watch.
    openers_ = -1;
    notify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_fd_ >= 0 && inotify_add_watch(notify_fd_, name, IN_OPEN | IN_CLOSE) >= 0) {
        openers_ = 0;
    }
    return start_thread(error);
}

bool SimPty::start_device(const QString& device, QString* error) {
    if (running_) {
        set_error(error, QStringLiteral("already running"));
        return false;
    }
    const QByteArray path = device.toLocal8Bit();
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps
    // open() from waiting for a carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(error, errno_text(path.constData()));
        return false;
    }
    const int baud = config().baud;
    if (!make_raw(fd, baud)) {
        set_error(error, errno_text("setting the device's speed"));
        ::close(fd);
        return false;
    }
    // Drops bytes that arrived before the speed was set, so that they are not taken for a request.
    tcflush(fd, TCIOFLUSH);
    master_fd_ = fd;
    slave_fd_ = -1;
    openers_ = -1;
    device_mode_ = true;
    device_baud_ = baud;
    path_ = device;
    return start_thread(error);
}

bool SimPty::start_thread(QString* error) {
    // wake() writes to this pipe to get the worker out of ppoll(). Both ends are non-blocking, so
    // a full pipe cannot hold up the caller, and run() can empty it until nothing is left.
    if (pipe2(wake_fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        set_error(error, errno_text("pipe"));
        close_fds();
        return false;
    }
    queue_.clear();
    retry_at_ = 0.0;
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// May be called repeatedly, also when nothing was started. It must not be called from the log
// sink, which runs on the worker, since a thread cannot join itself. stop_ is set before the
// wake-up so that the worker sees it when it returns to its loop condition.
void SimPty::stop() {
    if (thread_.joinable()) {
        stop_ = true;
        wake();
        thread_.join();
    }
    running_ = false;
    close_fds();
}

void SimPty::close_fds() {
    for (int* fd : {&master_fd_, &slave_fd_, &notify_fd_, &wake_fds_[0], &wake_fds_[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool SimPty::is_running() const {
    return running_;
}

QString SimPty::slave_path() const {
    return running_ ? path_ : QString();
}

void SimPty::set_config(const SimConfig& config) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engine_.set_config(config);
    }
    paced_output_ = config.paced_output;
    // The worker may be asleep on a deadline worked out from the old settings; this makes it ask
    // the engine again.
    wake();
}

SimConfig SimPty::config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.config();
}

void SimPty::set_faults(const SimFaults& faults) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        engine_.set_faults(faults);
    }
    wake();
}

SimFaults SimPty::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.faults();
}

// Reads, changes and writes back under a single lock, so that a change made by another thread in
// between is not overwritten. Calling faults() and set_faults() instead would leave such a gap,
// and taking the lock again in here would deadlock.
void SimPty::set_silent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    SimFaults faults = engine_.faults();
    faults.silent = silent;
    engine_.set_faults(faults);
}

void SimPty::set_single_wire_echo(bool echo) {
    std::lock_guard<std::mutex> lock(mutex_);
    SimConfig config = engine_.config();
    config.single_wire_echo = echo;
    engine_.set_config(config);
}

void SimPty::set_fixed_distance(int distance) {
    std::lock_guard<std::mutex> lock(mutex_);
    SimConfig config = engine_.config();
    config.fixed_distance = distance;
    engine_.set_config(config);
}

void SimPty::set_log_sink(SimEngine::LogSink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

SimStats SimPty::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_.stats();
}

void SimPty::wake() {
    if (wake_fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_fds_[1], &byte, 1);
    }
}

double SimPty::now() const {
    return steady_seconds() - origin_;
}

void SimPty::take(const std::vector<SimOutput>& outputs) {
    for (const SimOutput& output : outputs) {
        if (output.echo) {
            // The echo is the line itself: it comes back at once, whatever else is going out.
            if (openers_ != 0) {
                const ssize_t written = ::write(master_fd_, output.bytes.constData(),
                                                static_cast<size_t>(output.bytes.size()));
                (void)written;
            }
            continue;
        }
        Pending pending;
        pending.bytes = output.bytes;
        // At least 1, because the time per byte is worked out by dividing by the speed.
        pending.baud = std::max(1, output.baud);
        pending.start = output.start;
        queue_.push_back(pending);
    }
}

// Sends what is due at time t, strictly in queue order: the front answer has to be finished or
// dropped before the next one is looked at. Returning early is normal; next_write() tells run()
// when to come back.
void SimPty::write_due(double t) {
    if (t < retry_at_) {
        return;
    }
    while (!queue_.empty()) {
        Pending& p = queue_.front();
        if (t + kWriteAhead < p.start) {
            return;
        }
        if (openers_ == 0) {
            queue_.pop_front();  // nobody has the port open: lost on the line
            continue;
        }
        // The speed changes only before an answer's first byte, and tcdrain() first lets earlier
        // bytes leave at the old speed.
        if (p.sent == 0 && device_mode_ && p.baud != device_baud_) {
            tcdrain(master_fd_);
            if (set_tty_speed(master_fd_, p.baud)) {
                device_baud_ = p.baud;
            }
        }
        if (!p.speed_checked && !device_mode_) {
            p.speed_checked = true;
            // A receiver set to another speed reads other bytes than were sent, as on a real
            // line; the speed the program set is the one of the slave side.
            const int heard = tty_speed(master_fd_);
            // The flag above ensures this runs once per answer; when the rest of a partly sent
            // answer is written later, a second pass would turn the bytes back. 0xFF becomes 0xA5,
            // for example.
            if (heard > 0 && heard != p.baud) {
                for (char& c : p.bytes) {
                    c = static_cast<char>(static_cast<unsigned char>(c) ^ kOtherSpeedMask);
                }
            }
        }
        // At 9600 baud a byte takes about 1.04 ms. At p.start the 2 ms of write-ahead make elapsed
        // / byte_time about 1.9, which is cut to 1 and raised to 2 bytes due. Without pacing the
        // whole answer is due at once.
        const double byte_time = 10.0 / p.baud;
        const double elapsed = std::max(0.0, t + kWriteAhead - p.start);
        const int due =
            paced_output_ ? std::min<int>(p.bytes.size(), static_cast<int>(elapsed / byte_time) + 1)
                          : p.bytes.size();
        if (due > p.sent) {
            const ssize_t written = ::write(master_fd_, p.bytes.constData() + p.sent,
                                            static_cast<size_t>(due - p.sent));
            if (written > 0) {
                p.sent += static_cast<int>(written);
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                queue_.pop_front();  // the line is gone; the answer with it
                continue;
            } else {
                retry_at_ = t + kRetryDelay;  // nobody reads: try again shortly
                return;
            }
        }
        // The rest is not due yet or was not accepted; it stays at the front with `sent` marking
        // where to go on.
        if (p.sent < p.bytes.size()) {
            return;
        }
        queue_.pop_front();
    }
}

double SimPty::next_write(double t) const {
    if (queue_.empty()) {
        return INFINITY;
    }
    const Pending& p = queue_.front();
    if (t < retry_at_) {
        return retry_at_;
    }
    const double byte_time = 10.0 / p.baud;
    // The moment the next byte falls due; at 9600 baud that is about every millisecond,
    // at higher speeds several bytes go out per wake-up.
    const double next = p.start - kWriteAhead + p.sent * byte_time;
    // Waiting at least 1 ms groups the bytes at high speeds: at 115200 baud about 11 fall due per
    // millisecond. It also keeps an overdue answer from turning the loop into a busy one.
    return std::max(t + 0.001, next);
}

// Takes the lines and a copy of the sink under the lock but calls the sink without it, so that a
// sink may use methods such as stats() that lock mutex_ themselves.
void SimPty::deliver_logs() {
    std::vector<std::pair<double, QString>> lines;
    SimEngine::LogSink sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.swap(logs_);
        sink = sink_;
    }
    if (sink) {
        for (const auto& [t, line] : lines) {
            sink(t, line);
        }
    }
}

// Follows opens and closes of the slave path to keep openers_ current. One read can return several
// events of different length, so each step adds the event's own name length to the header size.
void SimPty::read_notifications() {
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(notify_fd_, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(p);
            if (event->mask & IN_Q_OVERFLOW) {
                openers_ = -1;  // lost count: assume someone listens from now on
            } else if (openers_ >= 0 && (event->mask & IN_OPEN)) {
                ++openers_;
            } else if (openers_ > 0 && (event->mask & IN_CLOSE)) {
                if (--openers_ == 0) {
                    // The last program closed the port: what it did not read is gone.
                    tcflush(slave_fd_, TCIFLUSH);
                }
            }
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

void SimPty::run() {
    char buffer[4096];
    while (!stop_) {
        double t = now();
        write_due(t);

        double deadline;
        int engine_baud;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deadline = engine_.next_deadline();
            engine_baud = engine_.current_baud();
        }
        // Waits for an empty queue because the answer to a speed change still has to go out at the
        // speed stored with it.
        if (device_mode_ && queue_.empty() && engine_baud != device_baud_) {
            // Listen at the speed the sensor switched to once its answer has left.
            tcdrain(master_fd_);
            if (set_tty_speed(master_fd_, engine_baud)) {
                device_baud_ = engine_baud;
            }
        }
        deadline = std::min(deadline, next_write(t));

        struct pollfd fds[3] = {
            {master_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}, {notify_fd_, POLLIN, 0}};
        struct timespec timeout {};
        struct timespec* timeout_ptr = nullptr;
        if (std::isfinite(deadline)) {
            // A deadline in the past gives 0 and polls without waiting; one far ahead is cut to 1
            // s, after which the loop works it out again. An infinite deadline leaves the timeout
            // pointer null, so only input, an event or wake() ends the wait.
            const double wait = std::clamp(deadline - now(), 0.0, 1.0);
            timeout.tv_sec = static_cast<time_t>(wait);
            timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
            timeout_ptr = &timeout;
        }
        const int ready = ppoll(fds, notify_fd_ >= 0 ? 3 : 2, timeout_ptr, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // Empties the pipe, as leftover bytes would make each following ppoll() return at once.
        if (fds[1].revents & POLLIN) {
            while (::read(wake_fds_[0], buffer, sizeof buffer) > 0) {
            }
        }
        // Opens first: a program that opens the port and sends at once is listening.
        if (notify_fd_ >= 0 && (fds[2].revents & POLLIN)) {
            read_notifications();
        }
        if (fds[0].revents & POLLIN) {
            QByteArray bytes;
            ssize_t n;
            // Collects everything available before calling the engine, so that a request is not
            // cut at the buffer size.
            while ((n = ::read(master_fd_, buffer, sizeof buffer)) > 0) {
                bytes.append(buffer, static_cast<int>(n));
            }
            if (!bytes.isEmpty()) {
                // The speed set by the program is readable only on a pseudo-terminal; for a real
                // device 0 is passed instead.
                const int line_baud = device_mode_ ? 0 : tty_speed(master_fd_);
                std::vector<SimOutput> outputs;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    outputs = engine_.feed(now(), bytes, line_baud);
                }
                take(outputs);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No one holds the other side open (a real device that went away); do not spin.
            struct timespec pause {
                0, 20 * 1000 * 1000
            };
            nanosleep(&pause, nullptr);
        }
        // Runs on every pass, whether input, a wake-up or the timeout ended the wait, so work that
        // depends on time is not held up by steady traffic.
        std::vector<SimOutput> outputs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outputs = engine_.tick(now());
        }
        take(outputs);
        deliver_logs();
    }
    // Lines logged since the last pass still reach the sink before the thread ends.
    deliver_logs();
}

}  // namespace sim
