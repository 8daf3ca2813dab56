#include "cli/cli_output.h"

#include <fcntl.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Writes every byte; on failure the system's reason.
QString write_all(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
        p += n;
        left -= n;
    }
    return {};
}

}  // namespace

CliStreams process_streams() {
    // The first failure is kept: a line lost is reported, and the command ends with status 1.
    auto out_error = std::make_shared<QString>();
    CliStreams s;
    s.out = [out_error](const QByteArray& b) {
        if (!out_error->isEmpty())
            return;
        *out_error = write_all(STDOUT_FILENO, b);
    };
    s.err = [](const QByteArray& b) { write_all(STDERR_FILENO, b); };
    s.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    s.out_error = [out_error] { return *out_error; };
    return s;
}

QString closed_standard_output() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF)
        return QStringLiteral("standard output is closed");
    return {};
}

CliOutput::CliOutput(CliStreams streams, bool json, std::function<double()> clock)
    : streams_(std::move(streams)), json_(json), clock_(std::move(clock)) {}

void CliOutput::set_ports(const QStringList& ports) {
    ports_ = ports;
    for (const QString& p : ports)
        port_width_ = std::max(port_width_, static_cast<int>(p.size()));
}

QByteArray CliOutput::line_for(const QString& port, const JobEvent& e) const {
    if (json_) {
        // The port and the event first, so that a line reads well; the rest in key order.
        QJsonObject head;
        if (!port.isEmpty())
            head.insert(QStringLiteral("port"), port);
        QJsonObject rest = e.fields;
        rest.remove(QStringLiteral("port"));
        rest.remove(QStringLiteral("event"));
        QByteArray line = QJsonDocument(head).toJson(QJsonDocument::Compact);
        line.chop(1);  // the closing brace
        if (!head.isEmpty())
            line += ',';
        line += "\"event\":" +
                QJsonDocument(QJsonArray{e.kind}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        const QByteArray tail = QJsonDocument(rest).toJson(QJsonDocument::Compact);
        if (!rest.isEmpty())
            line += ',' + tail.mid(1);
        else
            line += '}';
        return line + '\n';
    }
    QString line;
    if (!port.isEmpty())
        line = port.leftJustified(port_width_) + QStringLiteral("  ");
    line += e.kind.leftJustified(9) + QStringLiteral(" ") + e.text;
    return line.toUtf8() + '\n';
}

void CliOutput::write_out(const QByteArray& line) {
    // On a terminal the live block sits below the output: it is taken away for the line and
    // drawn again after it.
    const bool live = streams_.err_is_terminal && live_drawn_ > 0;
    if (live)
        erase_live();
    streams_.out(line);
    if (live)
        draw_live();
}

void CliOutput::event(const QString& port, const JobEvent& e) {
    write_out(line_for(port, e));
}

void CliOutput::plain(const JobEvent& e) {
    write_out(line_for(QString(), e));
}

void CliOutput::progress(const QString& port, const QString& text) {
    if (!streams_.err_is_terminal) {
        // A log gets what a person can read: a port streaming 500 readings a second would
        // otherwise fill it (and stall the command on a slow pipe).
        const double now = clock_();
        const auto last = progress_written_.constFind(port);
        if (last != progress_written_.constEnd() && now - *last < kProgressInterval) {
            progress_held_.insert(port, text);
            return;
        }
        progress_written_.insert(port, now);
        progress_held_.remove(port);
        const QString who = port.isEmpty() ? QString() : port + QStringLiteral(": ");
        streams_.err((who + text).toUtf8() + '\n');
        return;
    }
    if (live_.value(port) == text)
        return;
    live_.insert(port, text);
    erase_live();
    draw_live();
}

void CliOutput::end_progress(const QString& port) {
    const auto held = progress_held_.constFind(port);
    if (held == progress_held_.constEnd())
        return;
    const QString text = *held;
    progress_held_.remove(port);
    const QString who = port.isEmpty() ? QString() : port + QStringLiteral(": ");
    streams_.err((who + text).toUtf8() + '\n');
}

void CliOutput::warning(const QString& port, const QString& text) {
    const QString who = port.isEmpty() ? QString() : port + QStringLiteral(": ");
    const bool live = streams_.err_is_terminal && live_drawn_ > 0;
    if (live)
        erase_live();
    streams_.err((who + text).toUtf8() + '\n');
    if (live)
        draw_live();
}

void CliOutput::erase_live() {
    if (live_drawn_ == 0)
        return;
    // Up to the first live line and clear from there to the end of the screen.
    streams_.err(QByteArray("\r\x1b[") + QByteArray::number(live_drawn_) + "A\x1b[J");
    live_drawn_ = 0;
}

void CliOutput::draw_live() {
    QByteArray block;
    int lines = 0;
    for (const QString& port : ports_) {
        if (!live_.contains(port))
            continue;
        block += (port.leftJustified(port_width_) + QStringLiteral("  ") + live_.value(port))
                     .left(200)
                     .toUtf8() +
                 '\n';
        ++lines;
    }
    if (lines == 0)
        return;
    streams_.err(block);
    live_drawn_ = lines;
}

void CliOutput::close_progress() {
    if (streams_.err_is_terminal && live_drawn_ > 0)
        erase_live();
    live_.clear();
}
