/*
 * Tells network port names from device names and takes them apart, working on text and addresses
 * alone without connecting or looking anything up. split_scheme is the common first step: the
 * yes-or-no questions stop at its answer, while parse goes on to check host and port strictly. A
 * name can therefore count as a network name and still give no address. identity starts from an
 * address already resolved, not from a name, and gives different spellings of one endpoint the
 * same text.
 */
#include "link/network_port_name.h"

#include <cctype>

namespace network_port {

namespace {

const QString kRawScheme = QStringLiteral("tcp://");
const QString kRfc2217Scheme = QStringLiteral("rfc2217://");

// What follows the scheme, and which form it is.
std::optional<std::pair<Kind, QString>> split_scheme(const QString& name) {
    if (name.startsWith(kRawScheme, Qt::CaseInsensitive))
        return std::make_pair(Kind::RawTcp, name.mid(kRawScheme.size()));
    if (name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive))
        return std::make_pair(Kind::Rfc2217, name.mid(kRfc2217Scheme.size()));
    return std::nullopt;
}

bool valid_host_name(const QString& host) {
    // Letters, digits, dots and hyphens, as in a DNS name or an IPv4 address.
    if (host.isEmpty() || host.size() > 253)
        return false;
    // QChar counts letters and digits of every script, hence the ASCII test. A colon fails as
    // well, so an IPv6 address without brackets is turned away: "::1:80" splits into host "::1"
    // and port 80.
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') &&
            c != QLatin1Char('-'))
            return false;
    return true;
}

// Hex digits, colons (at least two) and the dots of an embedded IPv4 address; the resolver
// has the last word.
bool valid_ipv6_text(const QString& host) {
    if (host.size() < 2 || host.size() > 45 || host.count(QLatin1Char(':')) < 2)
        return false;
    // The range test comes first because std::isxdigit is undefined for values beyond an unsigned
    // char. A '%' fails, so "fe80::1%eth0" is refused.
    for (const QChar c : host)
        if (!(c.unicode() < 128 &&
              (std::isxdigit(c.unicode()) || c == QLatin1Char(':') || c == QLatin1Char('.'))))
            return false;
    return true;
}

}  // namespace

bool line_speed_is_fixed(const QString& port) {
    const auto split = split_scheme(port);
    return split && split->first == Kind::RawTcp;
}

bool is_network_name(const QString& name) {
    return split_scheme(name).has_value();
}

std::optional<Address> parse(const QString& name) {
    const auto split = split_scheme(name);
    if (!split)
        return std::nullopt;
    QString rest = split->second;
    // Only one slash is dropped; a second one stays in the port text and fails the digit check.
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    Address a;
    a.kind = split->first;
    int colon = -1;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        // The size test keeps at() in range. For "[::1]:23" close is 4, the host is the three
        // characters from 1, and colon becomes 5.
        if (close < 0 || close + 1 >= rest.size() || rest.at(close + 1) != QLatin1Char(':'))
            return std::nullopt;
        a.host = rest.mid(1, close - 1);
        if (!valid_ipv6_text(a.host))
            return std::nullopt;
        colon = close + 1;
    } else {
        colon = rest.lastIndexOf(QLatin1Char(':'));
        // Covers both no colon (-1) and an empty host (0).
        if (colon <= 0)
            return std::nullopt;
        a.host = rest.left(colon);
        if (!valid_host_name(a.host))
            return std::nullopt;
    }
    const QString port_text = rest.mid(colon + 1);
    if (port_text.isEmpty() || port_text.size() > 5)
        return std::nullopt;
    // toInt alone would accept a sign or surrounding spaces. With at most five digits the value
    // cannot overflow, and "00080" passes as 80.
    for (const QChar c : port_text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int port = port_text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    a.port = static_cast<quint16>(port);
    return a;
}

QString identity(const QHostAddress& peer, quint16 port, const QList<QHostAddress>& own_addresses) {
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        address = QHostAddress(v4);
    // Without this a scope such as "%2" would stay in the host text, where the second arg() below
    // would replace it with the port.
    address.setScopeId(QString());
    bool own = address.isLoopback();
    for (const QHostAddress& a : own_addresses) {
        QHostAddress mine = a;
        mine.setScopeId(QString());
        own = own || mine.isEqual(address, QHostAddress::TolerantConversion);
    }
    QString host = own ? QStringLiteral("localhost") : address.toString();
    if (!own && address.protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("net://%1:%2").arg(host).arg(port);
}

QString short_name(const QString& name) {
    if (const auto split = split_scheme(name)) {
        QString rest = split->second;
        if (rest.endsWith(QLatin1Char('/')))
            rest.chop(1);
        return rest.isEmpty() ? name : rest;
    }
    QString path = name;
    // Stops at one character, so "/" survives and is returned as it is.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 && slash + 1 < path.size() ? path.mid(slash + 1) : name;
}

}  // namespace network_port
