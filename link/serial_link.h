// The one serial port of the program: parameters, enumeration with change detection,
// open/close, the receive poll and sending, including single-wire echo consumption.
//
// Every operation on the port runs in the link thread (the port object lives there);
// the GUI thread reaches them through LinkThread::run_sync, which serialises them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "link/engine_core.h"
#include "link/link_times.h"
#include "link/port_list.h"
#include "link/serial_backend.h"

struct SerialLinkHooks {
    std::function<int()> current_page;           // current_tab
    std::function<bool(int)> page_logs_traffic;  // whether that page logs its traffic
    std::function<bool()> single_wire;           // the "单线通讯" box
    std::function<void(int, double, const QByteArray&)> log_tx;  // traffic-log entry "TX"
    std::function<void(const QString&)> console;                 // diagnostic console line
    std::function<double()> clock;
    PortEnumeration list_ports;  // port enumeration
};

class SerialLink : public LinkBuffers {
  public:
    SerialLink(LinkTimes& tick, SerialLinkHooks hooks);
    ~SerialLink();

    // Created in the link thread by LinkThread before any port operation.
    void set_backend(std::unique_ptr<SerialBackend> backend);
    SerialBackend* backend() const { return serial_port.get(); }

    // Enumeration (no port access; GUI thread). 1 when the list changed since last time.
    int refresh_port_list();

    // Link-thread operations.
    bool set_pending_settings(const PortSettings& settings);
    // Opens the port; the result says why it did not.
    PortOpenResult open(const PortSettings& settings);
    int open_port(const PortSettings& settings) { return open(settings).ok() ? 1 : 0; }
    void close_port();
    bool is_open() const;
    // True while earlier sends are still waiting to go out on the line (link thread).
    bool output_pending() const;
    QString open_port_name() const;
    // The open port's identity (SerialBackend::port_identity); empty when closed.
    QString open_port_identity() const;
    qint32 open_baud_rate() const;
    // Number of bytes read and the bytes; 0 and nothing when closed or on an error.
    // Whether the open line can run at `baud` (see SerialBackend::try_speed); ok() when it
    // can or when no port is open.
    PortOpenResult try_speed(qint32 baud);
    std::pair<int, QByteArray> read_received();
    void send_data(const QByteArray& command);

    // Bounds of the two waits of a single-wire send, from the line speed: twice the time the
    // command takes on the line (10 bits per byte) plus `slack_ms` for the adapter.
    static int echo_wait_ms(int byte_count, qint32 baud, int slack_ms = kEchoSlackMs);
    static constexpr int kEchoSlackMs = 50;

    static void print_bytes_to_hex(const QByteArray& bytes,
                                   const std::function<void(const QString&)>& out);

    std::unique_ptr<SerialBackend> serial_port;
    QStringList port_names;
    QList<PortInfo> ports;  // port_names with what the system knows of each
    QString port_name;
    std::atomic<int> echo_wait{0};
    // The slack of the echo waits. An echo that comes ends the wait at once, so a wider slack
    // only lengthens a send whose echo never comes; a far end that answers late (a simulated
    // line on a loaded machine) needs one.
    std::atomic<int> echo_slack_ms{kEchoSlackMs};
    // Called on the link thread when answer bytes came in the same read as a single-wire echo
    // and wait in the link's own buffer: no readyRead announces them, so the worker must be
    // asked for a pass (otherwise they would wait there for the next bytes on the line).
    std::function<void()> reply_waiting;

  private:
    void single_wire_send(const QByteArray& command);
    bool wait_until_available(qint64 count, int msecs);

    LinkTimes& times_;
    SerialLinkHooks hooks_;
    PortSettings pending_;    // parameters applied at the next open
    QByteArray early_reply_;  // answer bytes that arrived together with an echo
};
