// Ports behind a serial device server, reached over TCP: "tcp://HOST:PORT" carries the
// line's bytes only; "rfc2217://HOST:PORT" also sets speed, data bits, parity and stop bits
// on the server's line through the Telnet COM-port option. A second backend behind the
// serial backend interface, used from the link thread like the serial one.
//
// Every wait is bounded: connecting and the option negotiation by the connect time-out, and
// an open can be abandoned from another thread while it waits. The stream from the server is
// outside input: what waits to be read and everything that waits to be sent (the line's data,
// the line settings and the answers to the server's option requests alike) are capped; a
// server that takes no data once the send cap is reached is dropped with that reason, so no
// server can make the program buffer without bound.
#pragma once

#include <QHostAddress>
#include <QList>
#include <functional>
#include <memory>

#include "link/serial_backend.h"

constexpr int kDefaultConnectTimeoutMs = 3000;

// The texts a network port's failure is reported with (Chinese; the text table has both
// languages under these keys).
namespace network_failure {
inline QString invalid_address() {
    return QStringLiteral("网络端口地址无效");
}
inline QString refused() {
    return QStringLiteral("连接被拒绝");
}
inline QString unreachable() {
    return QStringLiteral("网络不可达");
}
inline QString host_not_found() {
    return QStringLiteral("找不到主机");
}
inline QString timed_out() {
    return QStringLiteral("连接超时");
}
inline QString no_rfc2217() {
    return QStringLiteral("服务器未应答RFC 2217协商");
}
inline QString setting_refused() {
    return QStringLiteral("服务器不接受串口参数");
}
inline QString connection_closed() {
    return QStringLiteral("网络连接已断开");
}
inline QString takes_no_data() {
    return QStringLiteral("服务器不接收数据");
}
inline QString speed_fixed() {
    return QStringLiteral("原始TCP端口不能改变线路速率");
}
inline QString abandoned() {
    return QStringLiteral("连接已中止");
}
}  // namespace network_failure

// Looks a host name up: its addresses, none when it has none. It may block (the system's
// resolver waits for its name servers); the backend runs it on a thread of its own and waits
// for it only as long as the connect time-out allows.
using HostResolver = std::function<QList<QHostAddress>(const QString& host)>;
// The system's resolver.
QList<QHostAddress> resolve_host(const QString& host);

// A backend for network port names only.
std::unique_ptr<SerialBackend> make_network_backend(
    int connect_timeout_ms = kDefaultConnectTimeoutMs, HostResolver resolver = resolve_host);

// The program's backend: network names go to the network backend, every other name to
// Qt Serial Port.
std::unique_ptr<SerialBackend> make_port_backend(int connect_timeout_ms = kDefaultConnectTimeoutMs);
