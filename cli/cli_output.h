// Where a command's lines go: standard output gets one line per event, as a table a person
// reads or, with --json, one JSON object per line; standard error gets the progress, as one
// live line per port when it is a terminal, as plain lines otherwise. Main thread only.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

#include "cli/job_context.h"

struct CliStreams {
    std::function<void(const QByteArray&)> out;
    std::function<void(const QByteArray&)> err;
    bool err_is_terminal = false;
    // Why standard output could not take a line (a full disk, a closed descriptor); empty
    // while every line went out. Unset: it never fails.
    std::function<QString()> out_error;
};

// Standard output and standard error of the process.
CliStreams process_streams();
// Why standard output cannot be written at all (it is closed); empty when it is open.
QString closed_standard_output();

class CliOutput {
  public:
    CliOutput(CliStreams streams, bool json);

    // The ports of the run, for the width of the port column and the live lines.
    void set_ports(const QStringList& ports);

    void event(const QString& port, const JobEvent& e);
    void progress(const QString& port, const QString& text);
    // A line that names no port (the summary of a run, an error before any port ran).
    void plain(const JobEvent& e);
    // Ends the live lines so that what follows starts on a fresh line.
    void close_progress();

    bool json() const { return json_; }
    // Why a line could not be written to standard output; empty while all went out.
    QString write_error() const { return streams_.out_error ? streams_.out_error() : QString(); }

  private:
    QByteArray line_for(const QString& port, const JobEvent& e) const;
    void write_out(const QByteArray& line);
    void erase_live();
    void draw_live();

    CliStreams streams_;
    bool json_;
    int port_width_ = 0;
    QStringList ports_;
    QMap<QString, QString> live_;  // port -> its progress line
    int live_drawn_ = 0;           // lines of the live block on the terminal now
};
