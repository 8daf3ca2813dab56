// The sensor's bootloader: takes a firmware image as a handshake and numbered, acknowledged
// packets (resuming an interrupted transfer of the same image), changes the line speed on
// request and reports its version. It keeps the image it received.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

#include "sim/sim_types.h"

namespace sim {

class SimBootloader {
  public:
    struct Answer {
        QByteArray reply;            // empty: no answer
        int new_baud = 0;            // listen at this speed once the reply is out (0: keep)
        bool transfer_done = false;  // last packet acknowledged: back to the default speed
        bool drop_line = false;      // the line goes dead once the reply is out
    };

    // Each takes a located AD DA frame (header through CRC) of its command.
    Answer handshake(const QByteArray& frame, const SimFaults& faults);
    Answer packet(const QByteArray& frame, const SimFaults& faults);
    Answer version(const QByteArray& frame, const QByteArray& text) const;
    Answer speed_by_code(const QByteArray& frame) const;
    Answer speed_by_value(const QByteArray& frame) const;

    void fill_stats(SimStats& stats) const;

  private:
    QByteArray image() const;

    bool active_ = false;  // a handshake was accepted
    QByteArray name_;
    int packet_size_ = 0;
    int packet_count_ = 0;
    std::map<int, QByteArray> packets_;
    int next_ = 1;                 // first packet it lacks
    bool resume_pending_ = false;  // the next packet 1 is answered with the packet to resume from
    bool complete_ = false;
    int handshakes_ = 0;
};

}  // namespace sim
