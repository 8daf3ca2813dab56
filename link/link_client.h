// The one interface through which anything talks to a sensor over the link: a page of the
// window, a job of sensor-cli, any later client. The engine serves the client that is current
// and knows nothing else about it.
//
// A client says what to send when its cycle is due and what a framed reply does, and it gives
// its cycle and how its replies are framed: by a quiet gap (a sensor that answers requests) or
// by their structure (a sensor that sends on its own, perhaps faster than any gap). Its steps
// return the effects the engine carries out; anything else a step produces (a value to show, a line
// to print) is the business of the executor around the client (the page, the job). Every call comes
// from the link thread.
#pragma once

#include <QByteArray>

#include "frames/stream_frames.h"

// What the engine does after a client's step.
struct LinkEffects {
    // Bytes to send now; empty sends nothing (the cycle still counts).
    QByteArray send;
    // The next cycle is due at once instead of a whole cycle after this one: a reply was taken
    // and the next request may follow it in the same pass.
    bool next_cycle_now = false;

    static LinkEffects sending(QByteArray bytes) { return {std::move(bytes), false}; }
};

class LinkClient {
  public:
    // The quiet time that ends a reply unless a client says otherwise.
    static constexpr double kDefaultGapSeconds = 0.01;

    virtual ~LinkClient() = default;

    // The cycle elapsed with sending enabled.
    virtual LinkEffects cycle_due() { return {}; }
    // A reply framed by the quiet gap, or one frame found by its structure.
    virtual LinkEffects reply_framed(const QByteArray& reply) {
        (void)reply;
        return {};
    }
    // The cycle in seconds; `previous` is the cycle of the last scheduler run, kept by a
    // client that has no cycle of its own at the moment.
    virtual double cycle_seconds(double previous) const { return previous; }
    // The quiet time that ends a reply.
    virtual double gap_seconds() const { return kDefaultGapSeconds; }
    // How long a reply that is arriving when the cycle falls due may hold the next cycle back,
    // counted from the reply's first byte: the cycle then ends once the reply has been handed
    // over, or this long after its first byte at the latest, handing over what has come so far
    // first; so a client whose cycle is its reply time-out takes an answer that began within
    // the time-out, and each request starts on an empty buffer. 0 (the default): the cycle
    // ends on time whatever is arriving, and the bytes wait for the quiet gap.
    virtual double reply_hold_seconds() const { return 0.0; }
    // The frames of a sensor that sends on its own. With a layout, every complete frame whose
    // check is right is handed over as soon as its last byte is there, whatever the gap;
    // bytes that form no frame are skipped, and an incomplete frame still waiting when the
    // gap elapses is given up. Kind::None (the default) frames replies by the gap alone.
    virtual stream_frames::StreamLayout stream_layout() const { return {}; }
};
