/*
 * Relays bytes between one loopback connection and a serial device while playing the server's part
 * of telnet negotiation and COM-port control. start() binds a port the kernel picks and starts a
 * thread on run(), which takes connections one after another and hands each to serve(). There the
 * telnet decoder splits what arrives into line data for the device and events to answer, and what
 * the device sends is escaped before it goes out. The waits last at most 20 ms, so the thread soon
 * sees the flag that stop() sets. The flag and the line speed are atomics; the list of asked
 * speeds is guarded by a mutex.
 */
#include "support/fake_rfc2217_server.h"

#include <QFile>
#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "link/telnet_options.h"
#include "sim/tty_speed.h"

namespace {

// Writes all of `bytes` to a non-blocking descriptor (a socket: no SIGPIPE when the program
// has gone), waiting for room while `stop` is not set; false when the other end is gone.
bool write_all(int fd, const QByteArray& bytes, const std::atomic<bool>& stop, bool socket = true) {
    int done = 0;
    // A stop ends the loop with bytes perhaps unsent and still returns true; the caller's own loop
    // then sees the flag.
    while (done < bytes.size() && !stop) {
        const auto left = static_cast<size_t>(bytes.size() - done);
        const ssize_t n = socket ? ::send(fd, bytes.constData() + done, left, MSG_NOSIGNAL)
                                 : ::write(fd, bytes.constData() + done, left);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        // A full buffer or an interrupted call is no failure: both fall through to the wait and
        // the write is tried again.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

int open_device(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    // Raw mode keeps the terminal layer from echoing bytes back or translating line ends, which
    // would corrupt binary frames.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    sim::set_tty_speed(fd, 9600);
    return fd;
}

}  // namespace

FakeRfc2217Server::FakeRfc2217Server(QString device, std::vector<int> speeds, Behaviour behaviour)
    : device_(std::move(device)), speeds_(std::move(speeds)), behaviour_(behaviour) {}

FakeRfc2217Server::~FakeRfc2217Server() {
    stop();
}

bool FakeRfc2217Server::start(QString* error) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // sin_port is still 0, so bind() takes a free port; getsockname() comes last because it
    // overwrites the address with the port really given.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (error)
            *error = QStringLiteral("the fake RFC 2217 server cannot listen");
        return false;
    }
    port_ = ntohs(a.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void FakeRfc2217Server::stop() {
    // The flag comes first and the close last: the thread polls listener_ until it is joined.
    // Without a start() neither step has anything to do.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

QString FakeRfc2217Server::name() const {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_);
}

std::vector<int> FakeRfc2217Server::speeds_asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

void FakeRfc2217Server::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // asked for here; otherwise a write to a full connection could block past a stop.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        if (client < 0)
            continue;
        const int device = behaviour_ == Behaviour::FloodFromTheStart ? -1 : open_device(device_);
        serve(client, device);
        ::close(client);
        if (device >= 0)
            ::close(device);
    }
}

void FakeRfc2217Server::serve(int client, int device) {
    using namespace telnet;
    // Each pair wants an answer from the program: binary transmission offered and withdrawn.
    QByteArray flood;
    for (int i = 0; i < 512; ++i)
        flood += negotiation(kWill, kBinaryOption) + negotiation(kWont, kBinaryOption);
    bool flooding = behaviour_ == Behaviour::FloodFromTheStart;
    Decoder decoder;
    char buffer[4096];
    while (!stop_) {
        if (flooding) {
            // Nothing more is read: what the program sends piles up on its side.
            if (!write_all(client, flood, stop_))
                return;
            continue;
        }
        // Without a device one entry is polled, and the second keeps revents at 0.
        pollfd p[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
        if (::poll(p, device >= 0 ? 2 : 1, 20) <= 0)
            continue;
        // A hang-up or an error also leads to read(), which reports the end; poll() would
        // otherwise return at once again and again.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;  // the program closed the connection
            QByteArray data;
            std::vector<Event> events;
            decoder.feed(QByteArray(buffer, static_cast<int>(n)), &data, &events);
            QByteArray answer;
            for (const Event& e : events) {
                if (e.kind == Event::Kind::Will)
                    answer += negotiation(
                        e.option == kComPortOption || e.option == kBinaryOption ? kDo : kDont,
                        e.option);
                else if (e.kind == Event::Kind::Do)
                    answer += negotiation(e.option == kBinaryOption ? kWill : kWont, e.option);
                // Option offers and requests were answered above; what goes on from here is a
                // COM-port command with at least its command byte.
                if (e.kind != Event::Kind::Subnegotiation || e.option != kComPortOption ||
                    e.payload.isEmpty())
                    continue;
                const auto command = static_cast<unsigned char>(e.payload.at(0));
                QByteArray value = e.payload.mid(1);
                if (command == com_port::kSetBaudRate) {
                    const int asked = static_cast<int>(baud_rate_of(value));
                    {
                        // Recorded before the check, so a refused speed is listed too. With speeds
                        // {9600} and 115200 asked, the list gains 115200 while the answer says
                        // 9600.
                        std::lock_guard<std::mutex> lock(mutex_);
                        asked_.push_back(asked);
                    }
                    if (asked > 0 &&
                        std::find(speeds_.begin(), speeds_.end(), asked) != speeds_.end()) {
                        line_speed_ = asked;
                        if (device >= 0)
                            sim::set_tty_speed(device, asked);
                    }
                    // The speed the line runs at now: the one asked for, or the one it kept.
                    value = baud_rate_value(static_cast<quint32>(line_speed_.load()));
                }
                answer += com_port_command(
                    static_cast<unsigned char>(command + com_port::kServerReply), value);
                // Flooding begins on the next pass, after the answer below has confirmed this
                // setting.
                if (command == com_port::kSetStopSize && behaviour_ == Behaviour::FloodOnceOpen)
                    flooding = true;
            }
            if (!write_all(client, answer, stop_))
                return;
            // The device is no socket, so send() would fail on it; false selects write().
            if (device >= 0 && !data.isEmpty())
                write_all(device, data, stop_, false);
        }
        if (device >= 0 && (p[1].revents & POLLIN)) {
            const ssize_t n = ::read(device, buffer, sizeof buffer);
            if (n > 0 && !write_all(client, escape(QByteArray(buffer, static_cast<int>(n))), stop_))
                return;
        }
    }
}
