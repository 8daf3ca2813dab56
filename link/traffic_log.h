// Formatting of the traffic log: the entry prefix with its time relative to the first entry
// of the run, and the capture-file names. Pure functions.
#pragma once

#include <QDateTime>
#include <QString>

namespace traffic_log {

struct Elapsed {
    long long hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
};

// Splits (entry - base) seconds into hours, minutes, seconds and milliseconds, each cut toward
// zero after floored remainders (so the parts below the hour are never negative).
Elapsed split_elapsed(double entry_time, double base_time);

// "[HHH.MM.SS.mmm] DIR: " — hours with at least three digits.
QString entry_prefix(double entry_time, double base_time, const QString& direction);

// "./save/<prefix><yyyyMMddhhmmss>.txt"
QString capture_file_name(const QString& prefix, const QDateTime& when);

}  // namespace traffic_log
