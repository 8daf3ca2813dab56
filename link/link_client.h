// The one interface through which anything talks to a sensor over the link: a page of the
// window, a job of sensor-cli, any later client. The engine serves the client that is current
// and knows nothing else about it.
//
// A client says what to send when its cycle is due and what a reply framed by the quiet gap
// does, and it gives its cycle and gap lengths. Its steps return the effects the engine carries
// out; anything else a step produces (a value to show, a line to print) is the business of the
// executor around the client (the page, the job). Every call comes from the link thread.
#pragma once

#include <QByteArray>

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
    // A reply framed by the quiet gap.
    virtual LinkEffects reply_framed(const QByteArray& reply) {
        (void)reply;
        return {};
    }
    // The cycle in seconds; `previous` is the cycle of the last scheduler run, kept by a
    // client that has no cycle of its own at the moment.
    virtual double cycle_seconds(double previous) const { return previous; }
    // The quiet time that ends a reply. (A sensor that sends on its own without pauses would
    // rather have its replies framed by their structure; such a rule belongs here, beside the
    // gap, as one more member a client may give.)
    virtual double gap_seconds() const { return kDefaultGapSeconds; }
};
