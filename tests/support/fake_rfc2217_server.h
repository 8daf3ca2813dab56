// The tests' own small RFC 2217 server on loopback, for what ser2net does not do: it bridges
// one device (a simulated sensor's pseudo-terminal) as ser2net does, but takes only the speeds
// it is given (to any other it confirms the speed it keeps, as a server whose line cannot run
// there), or it stops reading and floods the program with option requests. One connection at a
// time; it runs on a thread of its own and stops with the object.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class FakeRfc2217Server {
  public:
    enum class Behaviour {
        Serve,  // a server that bridges the line
        // Never reads and sends option requests that each want an answer (WILL and WONT of
        // binary transmission, in turn), from the first byte on: the COM-port option is never
        // agreed.
        FloodFromTheStart,
        // Bridges the line until the program's line settings are confirmed, then never reads
        // again and floods as above.
        FloodOnceOpen,
    };

    // `speeds`: the speeds the server's line takes (every other is refused).
    FakeRfc2217Server(QString device, std::vector<int> speeds = {9600},
                      Behaviour behaviour = Behaviour::Serve);
    ~FakeRfc2217Server();
    FakeRfc2217Server(const FakeRfc2217Server&) = delete;
    FakeRfc2217Server& operator=(const FakeRfc2217Server&) = delete;

    // Listens and serves; false with the reason when it cannot.
    bool start(QString* error);
    // Ends the connection and stops listening.
    void stop();

    QString name() const;  // rfc2217://127.0.0.1:PORT
    // Every speed the program asked the server's line for, in order.
    std::vector<int> speeds_asked() const;
    // The speed the server's line runs at.
    int line_speed() const { return line_speed_; }

  private:
    void run();
    void serve(int client, int device);

    QString device_;
    std::vector<int> speeds_;
    Behaviour behaviour_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> line_speed_{9600};
    mutable std::mutex mutex_;
    std::vector<int> asked_;
};
