#include "link/network_backend.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "link/network_port_name.h"
#include "link/telnet_options.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#endif
#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// What may wait to be read (decoded) and to be sent. The engine reads everything on every
// notification, so these are met only when the program falls behind a server that floods
// it, or when a server stops taking data; the socket then stops reading and TCP holds the
// server back, or the server is dropped.
constexpr qint64 kMaxReceived = 64 * 1024;
constexpr qint64 kMaxUnsent = 64 * 1024;

// The slice in which a waiting open looks whether it was abandoned.
constexpr int kAbandonCheckMs = 50;

// A dead network (a cable pulled between the desk and the server) shows no closed
// connection; keep-alive probes find it within about 20 s.
void ask_for_keep_alive(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    const int idle_s = 10, interval_s = 5, probes = 2;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

// Received data is acknowledged at once instead of after the delayed-acknowledgement timer
// (about 40 ms on Linux). A server that holds small writes back until its last one is
// acknowledged (Nagle's rule, on by default in ser2net) would otherwise send the second piece
// of an answer that long after the first: a pause the quiet gap takes for the answer's end.
// The kernel forgets the setting after a while, so it is renewed after every read.
void acknowledge_promptly(QTcpSocket& socket) {
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    Q_UNUSED(socket);
#endif
}

// Looks `host` up on a thread of its own and waits for the answer until `deadline`: nothing
// when the deadline came first. A lookup that outlives its wait finishes on its own thread
// and its answer is dropped; what it uses is shared with that thread, not borrowed.
std::optional<QList<QHostAddress>> resolve_before(const HostResolver& resolver, const QString& host,
                                                  const QDeadlineTimer& deadline,
                                                  const std::function<bool()>& abandoned) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        QList<QHostAddress> addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, resolver, host] {
            QList<QHostAddress> addresses = resolver(host);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->addresses = std::move(addresses);
            lookup->done = true;
            lookup->done_changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread to be had: as a lookup that never answers
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || abandoned())
            return std::nullopt;
        lookup->done_changed.wait_for(
            lock, std::chrono::milliseconds(std::min<qint64>(left, kAbandonCheckMs)));
    }
    return lookup->addresses;
}

class NetworkBackend final : public SerialBackend {
  public:
    NetworkBackend(int connect_timeout_ms, HostResolver resolver)
        : connect_timeout_ms_(connect_timeout_ms), resolver_(std::move(resolver)) {
        socket_.setReadBufferSize(kMaxReceived);
        connect(&socket_, &QTcpSocket::readyRead, this, &NetworkBackend::on_socket_ready_read);
        connect(&socket_, &QTcpSocket::disconnected, this, [this] { lose(); });
        connect(&socket_, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError e) {
                    if (e != QAbstractSocket::SocketTimeoutError)
                        lose();
                });
    }
    ~NetworkBackend() override {
        open_ = false;  // ending the connection here reports no failure
        lingering_ = false;
        socket_.abort();
    }

    bool open(const PortSettings& s, PortOpenResult* result) override {
        {
            std::lock_guard<std::mutex> lock(abandon_mutex_);
            opening_ = true;
            abandoned_ = false;
        }
        dropped_for_.clear();
        QString problem = connect_and_set(s);
        {
            std::lock_guard<std::mutex> lock(abandon_mutex_);
            opening_ = false;
            if (abandoned_)
                problem = network_failure::abandoned();
            abandoned_ = false;
        }
        if (!problem.isEmpty()) {
            open_ = false;
            lingering_ = false;
            socket_.abort();
            if (result)
                *result = PortOpenResult::failed(PortOpenResult::Failure::Network, s.name, problem);
            return false;
        }
        return true;
    }

    void close() override {
        if (!open_)
            return;
        open_ = false;
        received_.clear();
        // A close followed at once by an open of the same port (a reopen at a new speed)
        // keeps the connection: the server's line is set anew instead, and no other client
        // can take the server's port in between. Otherwise the connection ends as soon as
        // the link thread is idle again.
        lingering_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (lingering_) {
                    lingering_ = false;
                    socket_.disconnectFromHost();
                    if (socket_.state() != QAbstractSocket::UnconnectedState)
                        socket_.abort();
                }
            },
            Qt::QueuedConnection);
    }

    bool is_open() const override {
        return open_ && socket_.state() == QAbstractSocket::ConnectedState;
    }
    QString port_name() const override { return settings_.name; }
    // The server's address and port as connected, not the name: two names of one server are
    // one port.
    QString port_identity() const override {
        if (!is_open() || socket_.peerAddress().isNull())
            return settings_.name;
        return network_port::identity(socket_.peerAddress(), socket_.peerPort(),
                                      QNetworkInterface::allAddresses());
    }
    qint32 baud_rate() const override { return settings_.baud; }
    PortSettings reported_settings() const override { return settings_; }

    qint64 bytes_available() override {
        if (!is_open())
            return -1;
        pull();
        return received_.size();
    }

    QByteArray read_all(bool* error) override {
        return read(std::numeric_limits<qint64>::max(), error);
    }

    QByteArray read(qint64 count, bool* error) override {
        if (error)
            *error = !is_open();
        if (!is_open())
            return {};
        pull();
        QByteArray out;
        if (count >= received_.size()) {
            out.swap(received_);
        } else {
            out = received_.left(static_cast<int>(count));
            received_.remove(0, static_cast<int>(count));
        }
        // Bytes left in the socket because the receive cap was reached announce themselves
        // with no new notification.
        if (socket_.bytesAvailable() > 0)
            QMetaObject::invokeMethod(
                this, [this] { on_socket_ready_read(); }, Qt::QueuedConnection);
        return out;
    }

    qint64 write(const QByteArray& bytes) override {
        if (!is_open())
            return -1;
        if (!send_to_server(rfc2217() ? telnet::escape(bytes) : bytes))
            return -1;
        return bytes.size();
    }

    qint64 bytes_to_write() const override { return is_open() ? socket_.bytesToWrite() : 0; }

    bool wait_for_ready_read(int msecs) override {
        QElapsedTimer timer;
        timer.start();
        const qint64 before = received_.size();
        while (is_open()) {
            pull();
            if (received_.size() > before)
                return true;
            const qint64 left = msecs - timer.elapsed();
            if (left <= 0 || !socket_.waitForReadyRead(static_cast<int>(left)))
                return received_.size() > before;
        }
        return false;
    }

    bool clear_input() override {
        if (!is_open())
            return false;
        pull();
        received_.clear();
        return true;
    }

    PortOpenResult try_speed(qint32 baud) override {
        if (!is_open() || baud == settings_.baud)
            return {};
        if (!rfc2217())
            return PortOpenResult::failed(PortOpenResult::Failure::Network, settings_.name,
                                          network_failure::speed_fixed());
        PortSettings trial = settings_;
        trial.baud = baud;
        const QString refused = set_line(trial, QDeadlineTimer(connect_timeout_ms_));
        // Back to the speed the line runs at, whatever the server said to the trial.
        const QString back = set_line(settings_, QDeadlineTimer(connect_timeout_ms_));
        if (received_.size() > 0)
            QMetaObject::invokeMethod(
                this, [this] { on_socket_ready_read(); }, Qt::QueuedConnection);
        if (!back.isEmpty()) {
            // The line may be left at the trial's speed: the port cannot go on as it was.
            drop(back);
            return PortOpenResult::failed(PortOpenResult::Failure::Network, settings_.name, back);
        }
        if (!refused.isEmpty())
            return PortOpenResult::failed(PortOpenResult::Failure::Network, settings_.name,
                                          refused);
        return {};
    }

    void abandon_open() override {
        std::lock_guard<std::mutex> lock(abandon_mutex_);
        if (opening_)
            abandoned_ = true;
    }

  private:
    bool rfc2217() const { return address_.kind == network_port::Kind::Rfc2217; }

    // Empty on success, otherwise the reason.
    QString connect_and_set(const PortSettings& s) {
        const std::optional<network_port::Address> address = network_port::parse(s.name);
        if (!address)
            return network_failure::invalid_address();
        const bool reuse = lingering_ && s.name == settings_.name &&
                           socket_.state() == QAbstractSocket::ConnectedState;
        lingering_ = false;
        open_ = false;
        received_.clear();
        // Connecting and the negotiation share one time-out: the open as a whole is bounded.
        const QDeadlineTimer deadline(connect_timeout_ms_);
        if (!reuse) {
            socket_.abort();
            decoder_.reset();
            negotiator_ = telnet::Negotiator();
            address_ = *address;
            const QString problem = connect_before(deadline);
            if (!problem.isEmpty())
                return problem;
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            ask_for_keep_alive(socket_);
            acknowledge_promptly(socket_);
            if (rfc2217()) {
                if (!send_to_server(negotiator_.opening_requests()))
                    return negotiation_failure();
                if (!wait_for(deadline,
                              [this] {
                                  return negotiator_.client_uses(telnet::kComPortOption) ||
                                         negotiator_.com_port_refused();
                              }) ||
                    negotiator_.com_port_refused())
                    return negotiation_failure();
            }
        }
        if (rfc2217()) {
            const QString refused = set_line(s, deadline);
            if (!refused.isEmpty())
                return refused;
        }
        settings_ = s;
        received_.clear();
        open_ = true;
        return {};
    }

    // Connects to the address's host: to each of its addresses in turn until one takes the
    // connection, all before `deadline`, the lookup of a name included (a socket would look it
    // up with no bound of its own). Empty on success, otherwise the reason.
    QString connect_before(const QDeadlineTimer& deadline) {
        QList<QHostAddress> addresses;
        const QHostAddress literal(address_.host);
        if (!literal.isNull()) {
            addresses << literal;
        } else {
            const std::optional<QList<QHostAddress>> found =
                resolve_before(resolver_, address_.host, deadline, [this] { return abandoned(); });
            if (abandoned())
                return network_failure::abandoned();
            if (!found)
                return network_failure::timed_out();
            if (found->isEmpty())
                return network_failure::host_not_found();
            addresses = *found;
        }
        QString problem = network_failure::timed_out();
        for (const QHostAddress& address : addresses) {
            if (deadline.remainingTime() <= 0)
                break;
            socket_.abort();
#if defined(Q_OS_UNIX)
            problem = connect_socket(address, deadline);
            if (problem.isEmpty())
                return {};
#else
            socket_.connectToHost(address, address_.port);
            if (socket_.waitForConnected(
                    static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
                return {};
            problem = connect_failure();
#endif
            if (abandoned())
                return network_failure::abandoned();
        }
        return problem;
    }

#if defined(Q_OS_UNIX)
    // Connects a socket of its own and hands it to the QTcpSocket once connected: the wait is
    // watched in slices, so that an abandoned open ends within one (a socket's own wait for
    // its connection cannot be cut short, nor resumed once it gave up). Empty on success.
    QString connect_socket(const QHostAddress& address, const QDeadlineTimer& deadline) {
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(address_.port);
            a->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(address_.port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::copy(bytes.c, bytes.c + 16, a->sin6_addr.s6_addr);
            a->sin6_scope_id = address.scopeId().toUInt();
            size = sizeof *a;
        }
        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return network_failure::unreachable();
        int error = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0 ? 0 : errno;
        while (error == EINPROGRESS || error == EINTR) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || abandoned()) {
                ::close(fd);
                return abandoned() ? network_failure::abandoned() : network_failure::timed_out();
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<qint64>(left, kAbandonCheckMs))) > 0) {
                socklen_t length = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0 && socket_.setSocketDescriptor(fd))
            return {};
        ::close(fd);
        switch (error) {
            case ECONNREFUSED:
                return network_failure::refused();
            case ENETUNREACH:
            case EHOSTUNREACH:
            case ENETDOWN:
                return network_failure::unreachable();
            case ETIMEDOUT:
                return network_failure::timed_out();
            default:
                return error == 0 ? socket_.errorString()
                                  : QString::fromLocal8Bit(std::strerror(error));
        }
    }
#endif

    // A server that closes the connection instead of answering (ser2net does when another
    // client holds its line) says so; one that stays silent does not speak RFC 2217.
    QString negotiation_failure() const {
        if (!dropped_for_.isEmpty())
            return dropped_for_;
        if (abandoned())
            return network_failure::abandoned();
        return socket_.state() == QAbstractSocket::ConnectedState
                   ? network_failure::no_rfc2217()
                   : network_failure::connection_closed();
    }

    QString connect_failure() const {
        switch (socket_.error()) {
            case QAbstractSocket::ConnectionRefusedError:
                return network_failure::refused();
            case QAbstractSocket::HostNotFoundError:
                return network_failure::host_not_found();
            case QAbstractSocket::NetworkError:
                return network_failure::unreachable();
            case QAbstractSocket::SocketTimeoutError:
            case QAbstractSocket::UnknownSocketError:
                return network_failure::timed_out();
            default:
                return socket_.errorString();
        }
    }

    // Sets speed, data bits, parity and stop bits on the server's line and waits for the
    // server to confirm each; empty on success.
    QString set_line(const PortSettings& s, const QDeadlineTimer& deadline) {
        using namespace telnet::com_port;
        const unsigned char data_size = telnet::data_size_code(s.data_bits);
        const unsigned char parity = telnet::parity_code(s.parity);
        const unsigned char stop_size = telnet::stop_size_code(s.stop_bits);
        if (s.baud <= 0 || !data_size || !parity || !stop_size)
            return network_failure::setting_refused();
        confirmed_.clear();
        QByteArray out;
        out += telnet::com_port_command(kSetBaudRate,
                                        telnet::baud_rate_value(static_cast<quint32>(s.baud)));
        out += telnet::com_port_command(kSetDataSize, QByteArray(1, static_cast<char>(data_size)));
        out += telnet::com_port_command(kSetParity, QByteArray(1, static_cast<char>(parity)));
        out += telnet::com_port_command(kSetStopSize, QByteArray(1, static_cast<char>(stop_size)));
        out +=
            telnet::com_port_command(kSetControl, QByteArray(1, static_cast<char>(kNoFlowControl)));
        if (!send_to_server(out))
            return negotiation_failure();
        const auto confirmed = [this](unsigned char command) {
            return std::find_if(confirmed_.begin(), confirmed_.end(), [command](const auto& c) {
                       return c.first == command;
                   }) != confirmed_.end();
        };
        if (!wait_for(deadline, [&] {
                return confirmed(kSetBaudRate) && confirmed(kSetDataSize) &&
                       confirmed(kSetParity) && confirmed(kSetStopSize);
            }))
            return negotiation_failure();
        for (const auto& [command, value] : confirmed_) {
            const bool same =
                command == kSetBaudRate
                    ? telnet::baud_rate_of(value) == static_cast<quint32>(s.baud)
                : command == kSetDataSize ? value == QByteArray(1, static_cast<char>(data_size))
                : command == kSetParity   ? value == QByteArray(1, static_cast<char>(parity))
                : command == kSetStopSize ? value == QByteArray(1, static_cast<char>(stop_size))
                                          : true;
            if (!same)
                return network_failure::setting_refused();
        }
        return {};
    }

    // Waits until `done` holds; false at the deadline, when the connection ends or when the
    // open is abandoned.
    template <typename Done>
    bool wait_for(const QDeadlineTimer& deadline, Done done) {
        while (!done()) {
            if (socket_.state() != QAbstractSocket::ConnectedState || abandoned())
                return false;
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return false;
            if (socket_.waitForReadyRead(static_cast<int>(std::min<qint64>(left, kAbandonCheckMs))))
                pull();
        }
        return true;
    }

    bool abandoned() const {
        std::lock_guard<std::mutex> lock(abandon_mutex_);
        return abandoned_;
    }

    // Everything toward the server goes through here: what waits to be sent stays under its
    // cap, and a server that lets it fill up takes no data (it does not read, or its network
    // is gone): it is dropped with that reason instead of being buffered for.
    bool send_to_server(const QByteArray& wire) {
        if (wire.isEmpty())
            return true;
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return false;
        if (socket_.bytesToWrite() + wire.size() > kMaxUnsent) {
            drop(network_failure::takes_no_data());
            return false;
        }
        if (socket_.write(wire) != wire.size()) {
            drop(network_failure::connection_closed());
            return false;
        }
        socket_.flush();
        return true;
    }

    // Ends the connection for `why`. An open port reports it as its failure once the link
    // thread is idle again (not from inside the write or read that found it); an open that is
    // under way fails with it.
    void drop(const QString& why) {
        dropped_for_ = why;
        const bool was_open = open_;
        open_ = false;
        lingering_ = false;
        socket_.abort();
        if (was_open)
            QMetaObject::invokeMethod(
                this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
    }

    // Moves what the socket holds into the receive buffer (up to its cap), answering the
    // server's option requests on the way.
    void pull() {
        if (socket_.bytesAvailable() > 0)
            acknowledge_promptly(socket_);
        while (received_.size() < kMaxReceived && socket_.bytesAvailable() > 0) {
            const QByteArray chunk =
                socket_.read(std::min<qint64>(socket_.bytesAvailable(), kMaxReceived));
            if (!rfc2217()) {
                received_ += chunk;
                continue;
            }
            events_.clear();
            decoder_.feed(chunk, &received_, &events_);
            QByteArray answers;
            for (const telnet::Event& e : events_) {
                if (e.kind == telnet::Event::Kind::Subnegotiation) {
                    note_com_port_reply(e);
                    continue;
                }
                answers += negotiator_.answer(e);
            }
            if (!send_to_server(answers))
                return;
        }
    }

    void note_com_port_reply(const telnet::Event& e) {
        using namespace telnet::com_port;
        if (e.option != telnet::kComPortOption || e.payload.isEmpty())
            return;
        const auto code = static_cast<unsigned char>(e.payload.at(0));
        if (code <= kServerReply || code > kServerReply + kSetStopSize)
            return;  // line and modem state notices, flow control: nothing to do
        const auto command = static_cast<unsigned char>(code - kServerReply);
        if (confirmed_.size() < 8)
            confirmed_.emplace_back(command, e.payload.mid(1));
    }

    void on_socket_ready_read() {
        pull();
        if (open_ && !received_.isEmpty())
            emit ready_read();
    }

    // The server or the network ended the connection while the port was open.
    void lose() {
        if (!open_)
            return;
        open_ = false;
        emit failed(network_failure::connection_closed());
    }

    int connect_timeout_ms_;
    HostResolver resolver_;
    QTcpSocket socket_;
    network_port::Address address_;
    PortSettings settings_;
    telnet::Decoder decoder_;
    telnet::Negotiator negotiator_;
    std::vector<telnet::Event> events_;
    std::vector<std::pair<unsigned char, QByteArray>> confirmed_;
    QByteArray received_;
    bool open_ = false;
    bool lingering_ = false;
    QString dropped_for_;  // why the connection was ended from this side
    // An open under way and whether another thread abandoned it.
    mutable std::mutex abandon_mutex_;
    bool opening_ = false;
    bool abandoned_ = false;
};

// Sends each name to the backend for its kind. Both live in the link thread; the one in
// use is the one that was opened last.
class PortBackend final : public SerialBackend {
  public:
    explicit PortBackend(int connect_timeout_ms)
        : serial_(make_qt_serial_backend()),
          network_(make_network_backend(connect_timeout_ms, resolve_host)) {
        for (SerialBackend* b : {serial_.get(), network_.get()}) {
            connect(b, &SerialBackend::ready_read, this, [this, b] {
                if (b == current_)
                    emit ready_read();
            });
            connect(b, &SerialBackend::failed, this, [this, b](const QString& why) {
                if (b == current_)
                    emit failed(why);
            });
        }
    }

    bool open(const PortSettings& s, PortOpenResult* result) override {
        SerialBackend* next =
            network_port::is_network_name(s.name) ? network_.get() : serial_.get();
        if (next != current_)
            current_->close();
        current_ = next;
        return current_->open(s, result);
    }
    void close() override { current_->close(); }
    bool is_open() const override { return current_->is_open(); }
    QString port_name() const override { return current_->port_name(); }
    QString port_identity() const override { return current_->port_identity(); }
    qint32 baud_rate() const override { return current_->baud_rate(); }
    PortSettings reported_settings() const override { return current_->reported_settings(); }
    qint64 bytes_available() override { return current_->bytes_available(); }
    QByteArray read_all(bool* error) override { return current_->read_all(error); }
    QByteArray read(qint64 count, bool* error) override { return current_->read(count, error); }
    qint64 write(const QByteArray& bytes) override { return current_->write(bytes); }
    qint64 bytes_to_write() const override { return current_->bytes_to_write(); }
    bool wait_for_ready_read(int msecs) override { return current_->wait_for_ready_read(msecs); }
    bool clear_input() override { return current_->clear_input(); }
    PortOpenResult try_speed(qint32 baud) override { return current_->try_speed(baud); }
    // Any thread: the backend that opens may be either.
    void abandon_open() override {
        serial_->abandon_open();
        network_->abandon_open();
    }

  private:
    std::unique_ptr<SerialBackend> serial_;
    std::unique_ptr<SerialBackend> network_;
    SerialBackend* current_ = serial_.get();
};

}  // namespace

QList<QHostAddress> resolve_host(const QString& host) {
    QList<QHostAddress> found;
#if defined(Q_OS_UNIX)
    // The system's resolver itself, not Qt's host-info cache: a lookup that outlives its wait
    // may finish while the program ends, when Qt's process-wide objects are already gone.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(QUrl::toAce(host).constData(), nullptr, &hints, &list) != 0)
        return found;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        const QHostAddress address(a->ai_addr);
        if (!address.isNull() && !found.contains(address))
            found << address;
    }
    ::freeaddrinfo(list);
#else
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() == QHostInfo::NoError)
        found = info.addresses();
#endif
    return found;
}

std::unique_ptr<SerialBackend> make_network_backend(int connect_timeout_ms, HostResolver resolver) {
    return std::make_unique<NetworkBackend>(connect_timeout_ms,
                                            resolver ? std::move(resolver) : resolve_host);
}

std::unique_ptr<SerialBackend> make_port_backend(int connect_timeout_ms) {
    return std::make_unique<PortBackend>(connect_timeout_ms);
}
