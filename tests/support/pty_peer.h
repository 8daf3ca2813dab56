// The far end of a pseudo-terminal for link tests: collects everything the program sends
// and can echo it (single-wire line) and answer each chunk with fixed bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class PtyPeer {
  public:
    PtyPeer();
    ~PtyPeer();

    bool ok() const { return master_ >= 0; }
    QString slave_path() const { return path_; }

    void set_echo(bool echo) { echo_ = echo; }
    // The echo and the answer go out in one write, so that the program reads them together.
    void set_answer_with_echo(bool together) { together_ = together; }
    void set_reply(const QByteArray& reply);
    void write(const QByteArray& bytes);
    QByteArray received() const;
    void clear_received();
    // The speed the program set on the line (read from the master side).
    int line_speed() const;

  private:
    void run();

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> echo_{false};
    std::atomic<bool> together_{false};
    mutable std::mutex mutex_;
    QByteArray reply_;
    QByteArray received_;
    std::thread thread_;
};
