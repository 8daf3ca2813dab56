// One command's work on one port, as the port's link thread sees it: a cycle, a reply framed
// by the quiet gap, the cycle and gap lengths. The same shape as a page of the window (its
// command step and reply step), so that each job is a thin executor around the page's own
// widget-free machine or frame functions.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One line of output about a port: a kind ("reading", "register", "result", ...), the fields
// of its JSON object and the text a person reads.
struct JobEvent {
    QString kind;
    QJsonObject fields;
    QString text;
};

// What a job may do. Every call comes from the port's link thread.
class JobContext {
  public:
    virtual ~JobContext() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // The reply was taken: the next frame goes out on the next pass instead of a cycle later.
    virtual void send_next_now() = 0;
    // Closes the port and opens it again at `baud` with the same framing; false when that
    // failed (the port is then closed).
    virtual bool reopen(int baud) = 0;
    virtual double now() const = 0;
    // Bytes have come in and wait for the quiet gap that ends a reply.
    virtual bool reply_pending() const = 0;
    // 0 Chinese, 1 English: the language of the page texts a result carries.
    virtual int language() const = 0;
    virtual void report(const JobEvent& event) = 0;
    // The live progress of the port (a terminal shows one line per port).
    virtual void progress(const QString& text) = 0;
    // The job is over; no further cycle or reply reaches it.
    virtual void finish(bool ok, const JobEvent& result) = 0;
};

class PortJob {
  public:
    virtual ~PortJob() = default;
    // The port is open; the engine starts after this.
    virtual void begin(JobContext& context) { context_ = &context; }
    // The cycle elapsed (the engine runs the job's cycle for as long as the job runs).
    virtual void cycle() = 0;
    virtual void reply(const QByteArray& reply) = 0;
    virtual double cycle_seconds() const = 0;
    virtual double gap_seconds() const { return 0.01; }

  protected:
    JobContext& ctx() const { return *context_; }

  private:
    JobContext* context_ = nullptr;
};
