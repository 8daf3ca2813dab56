// `sensor-cli distance --csv FILE`: every reading of every port as a row of one CSV file, the
// UTC time of day, the port, the sequence number and every channel:
//   time,port,seq,ch1,ch2
//   2026-12-18T09:01:02.345Z,/dev/ttyUSB0,1,1234,1334
// The file is a log that stays open for the whole run: each row is written as it comes and
// every write is checked, so a run of hours keeps nothing in memory, what was read survives
// the command being killed, and a full disk ends the run at once instead of at its end. At
// the end the file is flushed to the disk and closed, each step checked. Main thread only.
#pragma once

#include <QByteArray>
#include <QString>

#include "cli/job_context.h"

namespace reading_csv {

// The header row for readings of `channels` channels.
QByteArray header(int channels);
// The row of a reading event (its fields time, seq and values); empty for any other event.
QByteArray row(const QString& port, const JobEvent& event);
// A field as CSV has it: in double quotes when it holds a comma, a quote or a line break.
QString field(const QString& text);

}  // namespace reading_csv

class ReadingCsvLog {
  public:
    ReadingCsvLog() = default;
    ~ReadingCsvLog();
    ReadingCsvLog(const ReadingCsvLog&) = delete;
    ReadingCsvLog& operator=(const ReadingCsvLog&) = delete;

    // Creates (or empties) the file and writes the header; false with error() set.
    bool open(const QString& path, int channels);
    // Appends the row of a reading event; other events are ignored. False once a write failed.
    bool add(const QString& port, const JobEvent& event);
    // Flushes the file to the disk and closes it; false with error() set.
    bool close();
    bool is_open() const { return fd_ >= 0; }
    // "cannot write FILE: why"; empty while every write succeeded.
    QString error() const { return error_; }

  private:
    bool write(const QByteArray& bytes);
    void fail(const char* step, int error_number);

    QString path_;
    int fd_ = -1;
    QString error_;
};
