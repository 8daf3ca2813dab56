// Where a command's lines go: standard output gets one line per event, as a table a person
// reads or, with --json, one JSON object per line; standard error gets the progress, as one
// live line per port when it is a terminal, otherwise (a log file, a pipe) as plain lines, at
// most one a second per port, and the warnings, each a line of its own. Main thread only.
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
    // How often a redirected standard error gets a port's progress.
    static constexpr double kProgressInterval = 1.0;

    // `clock` (seconds) paces the progress on a redirected standard error.
    CliOutput(CliStreams streams, bool json, std::function<double()> clock);

    // The ports of the run, for the width of the port column and the live lines.
    void set_ports(const QStringList& ports);

    void event(const QString& port, const JobEvent& e);
    void progress(const QString& port, const QString& text);
    // The port is done: a redirected standard error gets its last progress line if the pace
    // held it back, so that a log ends with where the port got to.
    void end_progress(const QString& port);
    // A line for the person at the terminal that must not be lost among the progress.
    void warning(const QString& port, const QString& text);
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
    std::function<double()> clock_;
    QMap<QString, double> progress_written_;  // port -> when its last plain progress line went
    QMap<QString, QString> progress_held_;    // port -> its latest line not written yet
    int port_width_ = 0;
    QStringList ports_;
    QMap<QString, QString> live_;  // port -> its progress line
    int live_drawn_ = 0;           // lines of the live block on the terminal now
};
