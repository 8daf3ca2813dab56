// Names of network ports: "tcp://HOST:PORT" reaches a serial device server that passes the
// line's bytes only (the speed is set on the server); "rfc2217://HOST:PORT" reaches one that
// speaks the Telnet COM-port option, through which the program sets speed and framing. HOST
// is a name, an IPv4 address, or an IPv6 address in brackets ("[::1]"). Pure.
#pragma once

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

// True when the program cannot set the line's speed through the port: a raw "tcp://" port,
// whose speed is whatever the server's line is set to.
bool line_speed_is_fixed(const QString& port);

// The name as the narrow port box shows it: HOST:PORT for a network port, the last part of
// a path for a device ("/dev/ttyUSB0" -> "ttyUSB0"), the name itself otherwise.
QString short_name(const QString& name);

}  // namespace network_port
