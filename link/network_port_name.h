// Names of network ports: "tcp://HOST:PORT" reaches a serial device server that passes the
// line's bytes only (the speed is set on the server); "rfc2217://HOST:PORT" reaches one that
// speaks the Telnet COM-port option, through which the program sets speed and framing. HOST
// is a name, an IPv4 address, or an IPv6 address in brackets ("[::1]"). Pure.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

namespace network_port {

enum class Kind { RawTcp, Rfc2217 };

struct Address {
    Kind kind = Kind::RawTcp;
    QString host;  // without brackets
    quint16 port = 0;
};

// True when the name has a network port's form (tcp:// or rfc2217://), valid or not.
bool is_network_name(const QString& name);
// The address in a network port's name; nothing when the name is not a valid one.
std::optional<Address> parse(const QString& name);

// Whether the line's speed is out of the program's reach on `port`: true for a raw TCP port
// (tcp://), whose server passes bytes only and keeps the speed set on it; false for every
// other name (a serial device, rfc2217://).
bool line_speed_is_fixed(const QString& port);

// The name as the narrow port box shows it: HOST:PORT for a network port, the last part of
// a path for a device ("/dev/ttyUSB0" -> "ttyUSB0"), the name itself otherwise.
QString short_name(const QString& name);

// The identity of a server's port that `peer` names: two names that reach one server give one
// identity ("rfc2217://localhost:4002" and "rfc2217://127.0.0.1:4002"). The address as the
// connection reached it, an IPv4 address mapped into IPv6 as IPv4, and every address of this
// machine (the loopback ones and `own_addresses`) as "localhost". Form: "net://HOST:PORT",
// with an IPv6 address in brackets.
QString identity(const QHostAddress& peer, quint16 port, const QList<QHostAddress>& own_addresses);

}  // namespace network_port
