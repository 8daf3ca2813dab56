// What a command's job may do on its port. A job is a LinkClient (link/link_client.h), the
// same interface as a page of the window: the port's engine serves it, carries out the effects
// its steps return, and the job reports what it found through this context. So a job is a thin
// executor around the page's own widget-free machine.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

#include "link/link_client.h"
#include "link/whole_file.h"
#include "link/port_open_result.h"

// One line of output about a port: a kind ("reading", "register", "result", ...), the fields
// of its JSON object and the text a person reads.
struct JobEvent {
    QString kind;
    QJsonObject fields;
    QString text;
};

// Every call comes from the port's link thread.
class JobContext {
  public:
    virtual ~JobContext() = default;
    // Sends at once, for a job whose machine orders sends among other actions (the upgrade's
    // reopening of the port); a step's send effect is the usual way.
    virtual void send(const QByteArray& bytes) = 0;
    // The reply was taken: the next frame goes out on the next pass instead of a cycle later.
    virtual void send_next_now() = 0;
    // Closes the port and opens it again at `baud` with the same framing; false when that
    // failed (the port is then closed).
    bool reopen(int baud) { return reopen_at(baud).ok(); }
    // The same, with the reason when the port did not open (a speed the driver or the
    // server refused, a port that is gone).
    virtual PortOpenResult reopen_at(int baud) = 0;
    // Whether the open port can run at `baud`, asked of the line (an RFC 2217 server, a
    // driver) without leaving its speed; ok() when it can.
    virtual PortOpenResult try_speed(int baud) = 0;
    virtual double now() const = 0;
    // The time of day: milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 utc_ms() const = 0;
    // Bytes have come in and wait for the quiet gap that ends a reply.
    virtual bool reply_pending() const = 0;
    // 0 Chinese, 1 English: the language of the page texts a result carries.
    virtual int language() const = 0;
    virtual void report(const JobEvent& event) = 0;
    // The live progress of the port (a terminal shows one line per port; a log gets it at
    // most once a second).
    virtual void progress(const QString& text) = 0;
    // A line on standard error that is never dropped or overwritten like the progress.
    virtual void warn(const QString& text) = 0;
    // The job is over; no further cycle or reply reaches it.
    virtual void finish(bool ok, const JobEvent& result) = 0;
    // The open port's identity (SerialBackend::port_identity): the key of what is kept per
    // port, the same for every name of the port.
    virtual QString port_identity() const = 0;
    // The calls through which the job's files are saved (the system's, or a test's).
    virtual const whole_file::FileCalls& file_calls() const = 0;
};

// A command's job on one port: the port's client, which the user can also interrupt.
class CommandJob : public LinkClient {
  public:
    // Ctrl+C or SIGTERM (link thread): the job stops as the page's stop button stops its work
    // and finishes at once with its result marked by mark_interrupted().
    virtual void interrupt() = 0;
    // The port went away (link thread; `reason` in the command's language, "port lost: ..."):
    // a job with something to say of what it did until then (a summary, the speed a sensor
    // was left at) finishes with it, failed. Otherwise the port's run finishes with the reason.
    virtual void port_lost(const QString& reason) { (void)reason; }
};

// A time of day (ms since 1970 UTC) as ISO 8601 in UTC with milliseconds:
// "2026-12-18T09:01:02.345Z".
inline QString utc_time_text(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Marks a result line as the end of an interrupted command: the field `interrupted`, and the
// text says so first.
inline void mark_interrupted(JobEvent& e) {
    e.fields.insert(QStringLiteral("interrupted"), true);
    if (!e.text.startsWith(QLatin1String("interrupted")))
        e.text = QStringLiteral("interrupted: ") + e.text;
}

// Makes a port's job once its port is open, in the port's link thread: the job starts with its
// construction.
using JobMaker = std::function<std::unique_ptr<CommandJob>(JobContext& context)>;
