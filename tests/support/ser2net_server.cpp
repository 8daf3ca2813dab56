/*
 * Runs a real ser2net process on two free loopback ports, and separately offers a listener that
 * stays mute. The constructor of the server picks the ports; start() writes a configuration into
 * the temporary folder, launches the process and waits until the kernel lists both ports as
 * listening. stop() ends the process but leaves the ports and the folder, so a later start()
 * serves under the same names. The mute listener does its work in its constructor and holds its
 * sockets until it is destroyed.
 */
#include "support/ser2net_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether a socket listens on 127.0.0.1:`port` (Linux: /proc/net/tcp, state 0A).
bool listening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Columns are padded with a varying number of spaces; simplified() makes them single, so
        // that field 1 is the local address and field 3 the state. The size check passes over the
        // empty last line.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

}  // namespace

quint16 free_loopback_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes on return, so the port is free but not reserved: another process could take
    // it before it is used.
    return probe.serverPort();
}

Ser2NetServer::Ser2NetServer(QString device, Ser2NetPacing pacing)
    : device_(std::move(device)), pacing_(pacing) {
    raw_port_ = free_loopback_port();
    rfc2217_port_ = free_loopback_port();
    // As the first probe is closed by then, the second may be given the same port.
    while (rfc2217_port_ == raw_port_)
        rfc2217_port_ = free_loopback_port();
}

Ser2NetServer::~Ser2NetServer() {
    stop();
}

QString Ser2NetServer::raw_name() const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(raw_port_);
}

QString Ser2NetServer::rfc2217_name() const {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc2217_port_);
}

bool Ser2NetServer::start(QString* error) {
    // With a list of folders findExecutable() looks there and not in PATH, which for an ordinary
    // user often lacks the sbin folders.
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                    QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        *error = QStringLiteral("ser2net is not installed: run tools/install-deps.sh");
        return false;
    }
    // The README's advice: bytes are passed on as the line gives them, so that the program's
    // quiet gap sees the pauses of the line and no others. The buffer holds the longest
    // answer (the waveform) in one read.
    QString tcp = QStringLiteral("tcp");
    QString options;
    switch (pacing_) {
        case Ser2NetPacing::AsTheLineGives:
            tcp = QStringLiteral("tcp(nodelay)");
            options = QStringLiteral(
                "    chardelay: false\n"
                "    dev-to-net-bufsize: 4096\n");
            break;
        case Ser2NetPacing::HeldTenMs:
            options = QStringLiteral(
                "    chardelay-min: 10000\n"
                "    chardelay-max: 20000\n"
                "    dev-to-net-bufsize: 4096\n");
            break;
        case Ser2NetPacing::Defaults:
            break;
    }
    // The device fills both connectors. The last arg() call takes two strings and puts them in for
    // the two lowest markers left, %4 and %5, in one pass.
    const QString config = QStringLiteral(
                               "connection: &raw\n"
                               "  accepter: %5,127.0.0.1,%2\n"
                               "  connector: serialdev,%1,9600n81,local\n"
                               "  options:\n"
                               "    kickolduser: true\n"
                               "%4"
                               "connection: &rfc2217\n"
                               "  accepter: telnet(rfc2217),%5,127.0.0.1,%3\n"
                               "  connector: serialdev,%1,9600n81,local\n"
                               "  options:\n"
                               "    kickolduser: true\n"
                               "%4")
                               .arg(device_)
                               .arg(raw_port_)
                               .arg(rfc2217_port_)
                               .arg(options, tcp);
    const QString path = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Closing flushes the text to disk before the process reads it.
    f.close();
    // Merged, so that the messages ser2net writes to standard error appear in the failure text
    // below.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n: stay in the foreground; -u: no UUCP lock files; -P: its pid file in our folder.
    process_.start(program, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), path,
                             QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
    if (!process_.waitForStarted(5000)) {
        *error = QStringLiteral("ser2net did not start: %1").arg(process_.errorString());
        return false;
    }
    // Listening is watched in the kernel's table rather than by connecting: a connection
    // would make ser2net open the line, and the next client could find it still busy.
    QElapsedTimer t;
    t.start();
    while (!(listening(raw_port_) && listening(rfc2217_port_))) {
        // A process that has already ended, for instance over its configuration, fails at once
        // instead of using up the 10 seconds.
        if (t.elapsed() > 10000 || process_.state() == QProcess::NotRunning) {
            *error = QStringLiteral("ser2net does not listen on ports %1 and %2: %3")
                         .arg(raw_port_)
                         .arg(rfc2217_port_)
                         .arg(QString::fromLocal8Bit(process_.readAll()));
            stop();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void Ser2NetServer::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // A polite request first; the process is killed when it has not ended within 5 seconds.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

SilentListener::SilentListener(bool full) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t size = sizeof a;
    // On failure port() stays 0, and the destructor closes whatever was opened.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, full ? 0 : 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return;
    port_ = ntohs(a.sin_port);
    if (!full)
        return;
    // Nothing accepts: a queue of length 0 holds one connection, and the kernel drops the
    // handshakes of the next ones, which therefore never connect.
    for (int& fd : fillers_) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Gives the handshakes time to fill the queue before a test connects.
    QThread::msleep(100);
}

SilentListener::~SilentListener() {
    for (int fd : fillers_)
        if (fd >= 0)
            ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}
