// ser2net (the Debian package) on loopback with a configuration of its own, bridging one
// device (a simulated sensor's pseudo-terminal) to a raw TCP port and an RFC 2217 port. Only
// one connection uses the device at a time. The server stops with the object.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// How the server passes on what the line gives.
enum class Ser2NetPacing {
    // As the README advises: at once, as the line gives it (no character delay, TCP_NODELAY),
    // so that answers reach the program with the pauses they had on the line.
    AsTheLineGives,
    // Held until the line has been quiet for 10 ms, so that answers arrive whole and 10 ms late.
    HeldTenMs,
    // ser2net's defaults: held for two characters' time (at least 1 ms), or until 64 bytes
    // are in, and sent under Nagle's rule.
    Defaults,
};

class Ser2NetServer {
  public:
    explicit Ser2NetServer(QString device, Ser2NetPacing pacing = Ser2NetPacing::AsTheLineGives);
    ~Ser2NetServer();
    Ser2NetServer(const Ser2NetServer&) = delete;
    Ser2NetServer& operator=(const Ser2NetServer&) = delete;

    // Starts the server and waits (at most 10 s) until both ports take connections; the same
    // ports again after a stop(). False with the reason when ser2net is missing or fails.
    bool start(QString* error);
    // Ends the server: its connections close.
    void stop();

    QString raw_name() const;      // tcp://127.0.0.1:PORT
    QString rfc2217_name() const;  // rfc2217://127.0.0.1:PORT

  private:
    QString device_;
    Ser2NetPacing pacing_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 raw_port_ = 0;
    quint16 rfc2217_port_ = 0;
};

// A loopback port nobody listens on at the moment of the call.
quint16 free_loopback_port();

// A loopback listener that accepts connections and never says a word (a server that does not
// answer the RFC 2217 negotiation), or, with `full`, one whose queue of connections is full so
// that a new connection is never answered (connecting times out). Closed with the object.
class SilentListener {
  public:
    explicit SilentListener(bool full = false);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 port() const { return port_; }

  private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    quint16 port_ = 0;
};
