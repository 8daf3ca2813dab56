/*
 * Drives one serial backend: lists ports, opens and closes the line, collects received bytes and
 * sends commands. In single-wire mode a send also reads back its own echo and holds echo_wait at 1
 * meanwhile. Answer bytes caught with that echo go into early_reply_, which the next read_received
 * hands out ahead of newer bytes. A backend has to be set before open can succeed, and the console
 * hook has to be set too, since it is called without a test.
 */
#include "link/serial_link.h"

#include <QElapsedTimer>
#include <cmath>

#include "link/port_list.h"

SerialLink::SerialLink(LinkTimes& tick, SerialLinkHooks hooks)
    : times_(tick), hooks_(std::move(hooks)) {}

SerialLink::~SerialLink() = default;

void SerialLink::set_backend(std::unique_ptr<SerialBackend> backend) {
    serial_port = std::move(backend);
}

int SerialLink::refresh_port_list() {
    const QList<PortInfo> found = hooks_.list_ports ? hooks_.list_ports() : QList<PortInfo>();
    const QStringList now = port_list::names(found);
    // An empty enumeration leaves the stored lists untouched, so ports that vanish and return with
    // the same names and details count as unchanged.
    if (now.isEmpty()) {
        hooks_.console(QStringLiteral("无可用串口"));
        return 0;
    }
    // What the system says of a port may come later than the port (a by-id link).
    const bool details_changed = found != ports;
    // Stored before the names are compared, so a change of details alone is kept and reported as 1
    // without listing the names on the console again.
    ports = found;
    if (!port_list::changed(port_names, now))
        return details_changed ? 1 : 0;
    port_names = now;
    for (const QString& name : port_names)
        hooks_.console(QStringLiteral("com_list: %1").arg(name));
    return 1;
}

bool SerialLink::set_pending_settings(const PortSettings& settings) {
    pending_ = settings;
    // A parity word outside the three known ones falls back to "None"; the other fields are taken
    // over unchecked.
    if (settings.parity != QLatin1String("None") && settings.parity != QLatin1String("Odd") &&
        settings.parity != QLatin1String("Even"))
        pending_.parity = QStringLiteral("None");
    return true;
}

bool SerialLink::is_open() const {
    return serial_port && serial_port->is_open();
}

bool SerialLink::output_pending() const {
    return is_open() && serial_port->bytes_to_write() > 0;
}

QString SerialLink::open_port_name() const {
    return is_open() ? serial_port->port_name() : QString();
}

QString SerialLink::open_port_identity() const {
    return is_open() ? serial_port->port_identity() : QString();
}

qint32 SerialLink::open_baud_rate() const {
    return is_open() ? serial_port->baud_rate() : 0;
}

PortOpenResult SerialLink::open(const PortSettings& settings) {
    if (!serial_port)
        return PortOpenResult::failed(PortOpenResult::Failure::Other, settings.name);
    if (serial_port->is_open()) {
        // Only name and speed are compared, so a caller that changes just the framing has to close
        // the port first.
        if (serial_port->port_name() == settings.name &&
            serial_port->baud_rate() == settings.baud) {
            hooks_.console(QStringLiteral("串口已打开"));
            return {};
        }
        serial_port->close();
    }
    set_pending_settings(settings);
    PortOpenResult result;
    // The backend gets pending_, whose parity word has been normalised, rather than the caller's
    // settings.
    if (!serial_port->open(pending_, &result)) {
        // Closing after a failed open makes sure a half-opened device is not held.
        serial_port->close();
        if (result.ok())  // a backend that said nothing
            result = PortOpenResult::failed(PortOpenResult::Failure::Other, settings.name);
        hooks_.console(QStringLiteral("打开串口失败"));
        hooks_.console(port_open_text(result, 0));
        return result;
    }
    // Answer bytes left over from the previous port must not be delivered as data of this one.
    early_reply_.clear();
    hooks_.console(QStringLiteral("打开串口成功"));
    hooks_.console(
        QStringLiteral("串口号：%1  波特率：%2  ").arg(settings.name).arg(settings.baud));
    return {};
}

PortOpenResult SerialLink::try_speed(qint32 baud) {
    if (!is_open())
        return {};
    return serial_port->try_speed(baud);
}

void SerialLink::close_port() {
    if (serial_port)
        serial_port->close();
    early_reply_.clear();
}

void SerialLink::print_bytes_to_hex(const QByteArray& bytes,
                                    const std::function<void(const QString&)>& out) {
    // "0x1 0xff …": lower case, no leading zero. Built in one buffer (a chunk of a fast
    // stream is printed for every read).
    static const char digits[] = "0123456789abcdef";
    QByteArray line;
    // A byte takes at most five characters: the space, "0x" and two digits.
    line.reserve(bytes.size() * 5);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!line.isEmpty())
            line += ' ';
        line += "0x";
        // The high digit is left out below 16, so byte 10 prints as "0xa" and byte 0 as "0x0".
        if (b >= 16)
            line += digits[b >> 4];
        line += digits[b & 15];
    }
    out(QString::fromLatin1(line));
}

std::pair<int, QByteArray> SerialLink::read_received() {
    if (!is_open())
        return {0, {}};
    QByteArray bytes;
    // The swap takes the early answer and empties the buffer in one step, so those bytes are
    // delivered once and stand before anything read below, which arrived later.
    bytes.swap(early_reply_);
    // A negative count (an error) is treated like nothing waiting; early bytes are still returned.
    const qint64 waiting = serial_port->bytes_available();
    if (waiting > 0) {
        bool error = false;
        const QByteArray more = serial_port->read_all(&error);
        if (error)
            return {0, {}};
        bytes.append(more);
    }
    if (bytes.isEmpty())
        return {0, {}};
    print_bytes_to_hex(bytes, hooks_.console);
    return {bytes.size(), bytes};
}

void SerialLink::send_data(const QByteArray& command) {
    if (!is_open())
        return;
    const int page = hooks_.current_page ? hooks_.current_page() : -1;
    if (hooks_.page_logs_traffic && hooks_.page_logs_traffic(page)) {
        // One clock reading serves both time stamps and the log entry, so they agree exactly. The
        // entry is made before the write and therefore also exists for a send that fails.
        const double now = hooks_.clock();
        times_.last_logged_write = now;
        times_.last_write = now;
        hooks_.log_tx(page, now, command);
    }
    if (!(hooks_.single_wire && hooks_.single_wire())) {
        if (serial_port->write(command) < 0)
            hooks_.console(QStringLiteral("串口异常"));
        return;
    }
    single_wire_send(command);
}

// Example: 8 bytes at 9600 baud take 80 bits, about 8.33 ms; doubled and rounded up that is 17 ms,
// and with a slack of 50 the bound is 67 ms. A baud of zero or less counts as 9600, which avoids a
// division by zero.
int SerialLink::echo_wait_ms(int byte_count, qint32 baud, int slack_ms) {
    const double line_ms = 1000.0 * 10.0 * byte_count / (baud > 0 ? baud : 9600);
    return slack_ms + static_cast<int>(std::ceil(2.0 * line_ms));
}

// Waits until `count` bytes are waiting but does not read them. The bound covers the whole call:
// each round waits only for the time that is left. The count is tested before the time, so bytes
// already there succeed even with a bound of 0.
bool SerialLink::wait_until_available(qint64 count, int msecs) {
    QElapsedTimer timer;
    timer.start();
    while (true) {
        const qint64 waiting = serial_port->bytes_available();
        if (waiting < 0)
            return false;
        if (waiting >= count)
            return true;
        const qint64 left = msecs - timer.elapsed();
        if (left <= 0)
            return false;
        // The result is not needed, because the next round looks at the count, the error and the
        // clock again.
        serial_port->wait_for_ready_read(static_cast<int>(left));
    }
}

void SerialLink::single_wire_send(const QByteArray& command) {
    // The line returns every byte sent. The echo is read here and never reaches the receive
    // buffer: the worker skips its reads while echo_wait is 1.
    echo_wait = 1;
    const int bound = echo_wait_ms(command.size(), serial_port->baud_rate(), echo_slack_ms.load());
    // Old input is thrown away before the write; otherwise stale bytes would be compared with the
    // command as if they were its echo.
    bool failed = !serial_port->clear_input();
    early_reply_.clear();
    const qint64 written = failed ? -1 : serial_port->write(command);
    failed = failed || written < 0;
    // Waits for the first byte only, then takes whatever has come. For an 8-byte command, a
    // matching read of 11 bytes leaves 3 as the early answer, while a read of 5 leaves 3 echo
    // bytes to wait for.
    if (!failed && written > 0 && wait_until_available(1, bound)) {
        const qint64 k = serial_port->bytes_available();
        bool error = false;
        const QByteArray first = serial_port->read(k, &error);
        failed = error;
        const qint64 n = written;
        // Compares only the length both sides have, so a partial echo or an echo with an answer
        // behind it still matches.
        const QByteArray echo_part = command.left(static_cast<int>(std::min<qint64>(k, n)));
        if (!failed && first.startsWith(echo_part)) {
            if (first.size() > n) {
                // The answer followed the echo so closely that it came in the same read.
                early_reply_ = first.mid(static_cast<int>(n));
            } else if (first.size() < n) {
                // Consume exactly the rest of the echo; whatever follows it is the answer and
                // stays for the worker.
                const qint64 rest = n - first.size();
                // The rest gets a fresh bound of its own. Running out of time here is not counted
                // as a port failure, so no console message follows.
                if (wait_until_available(rest, bound)) {
                    serial_port->read(rest, &error);
                    failed = error;
                } else {
                    serial_port->clear_input();  // a partial echo is no answer
                }
            }
        }
        // Otherwise the line did not echo what was sent: those bytes are dropped and what
        // arrives later is received normally.
    }
    if (failed)
        hooks_.console(QStringLiteral("串口异常"));
    // Has to be reset before reply_waiting is called: the worker skips its reads while this is 1,
    // and the pass asked for would leave the early answer lying.
    echo_wait = 0;
    if (!early_reply_.isEmpty() && reply_waiting)
        reply_waiting();
}
