// The serial port as the link sees it. Production uses Qt Serial Port; tests may inject a
// fake. A backend lives in the link thread and is only used from there.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "link/port_open_result.h"
#include "link/port_path.h"

struct PortSettings {
    QString name;
    qint32 baud = 9600;
    int data_bits = 8;
    QString parity = QStringLiteral("None");  // "None", "Odd" or "Even"
    double stop_bits = 1;                     // 1, 1.5 or 2
};

class SerialBackend : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~SerialBackend() override = default;

    // Applies every setting before opening. On failure `result` says what went wrong.
    virtual bool open(const PortSettings& settings, PortOpenResult* result) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual QString port_name() const = 0;
    // What the open port is, whatever name reached it: the key of what is kept per port (the
    // upgrade's record of the image a bootloader took). A device by its own path (symbolic
    // links resolved); a network port by the address and port it is connected to.
    virtual QString port_identity() const { return port_path::canonical_path(port_name()); }
    virtual qint32 baud_rate() const = 0;
    // The framing the port reports it uses (for checks; a pseudo-terminal ignores some).
    virtual PortSettings reported_settings() const = 0;

    // -1 on an error.
    virtual qint64 bytes_available() = 0;
    virtual QByteArray read_all(bool* error) = 0;
    virtual QByteArray read(qint64 count, bool* error) = 0;
    // Returns the number of bytes written, -1 on an error.
    virtual qint64 write(const QByteArray& bytes) = 0;
    // Bytes accepted by write() that the device has not taken yet.
    virtual qint64 bytes_to_write() const { return 0; }
    // Blocks at most `msecs` until more bytes are waiting; false on time-out or error.
    virtual bool wait_for_ready_read(int msecs) = 0;
    virtual bool clear_input() = 0;

    // Whether the open line can run at `baud`, asked of the line itself before a sensor is
    // told to move there, and without leaving the speed the line runs at: an RFC 2217 server
    // is set to `baud` and back, each step confirmed; a serial driver is asked to take it. ok()
    // when it can (or when there is nothing to ask), otherwise why not.
    virtual PortOpenResult try_speed(qint32 baud) {
        (void)baud;
        return {};
    }
    // Cuts short an open that is waiting (connecting, looking a name up, negotiating): it
    // fails at once. Callable from any thread; an open that is not running is not affected.
    virtual void abandon_open() {}

  signals:
    void ready_read();
    // The device went away or failed for good while open.
    void failed(const QString& why);
};

using SerialBackendFactory = std::function<std::unique_ptr<SerialBackend>()>;

// The production backend on QSerialPort.
std::unique_ptr<SerialBackend> make_qt_serial_backend();
