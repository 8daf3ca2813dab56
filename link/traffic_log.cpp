/*
 * Turns two times in seconds into the bracketed elapsed-time prefix of a log entry, and builds a
 * timestamped file name under ./save.
 */
#include "link/traffic_log.h"

#include <cmath>

namespace traffic_log {

namespace {
// Takes the sign of m, unlike std::fmod: floored_mod(-1500, 60000) is 58500, where fmod gives
// -1500.
double floored_mod(double a, double m) {
    return a - m * std::floor(a / m);
}
}  // namespace

Elapsed split_elapsed(double entry_time, double base_time) {
    const double d = (entry_time - base_time) * 1000.0;
    const double in_hour = floored_mod(d, 3600000.0);
    const double in_minute = floored_mod(in_hour, 60000.0);
    Elapsed e;
    e.hours = static_cast<long long>(std::trunc(d / 3600000.0));
    e.minutes = static_cast<int>(std::trunc(in_hour / 60000.0));
    e.seconds = static_cast<int>(std::trunc(in_minute / 1000.0));
    e.milliseconds = static_cast<int>(std::trunc(floored_mod(in_minute, 1000.0)));
    return e;
}

QString entry_prefix(double entry_time, double base_time, const QString& direction) {
    const Elapsed e = split_elapsed(entry_time, base_time);
    // The minus is written apart from the padded number so that the zeros follow it: -5 hours
    // gives "-05", 5 hours "005". With padding to three, the sign would land among the zeros.
    const QString hours = e.hours < 0 ? QStringLiteral("-%1").arg(-e.hours, 2, 10, QLatin1Char('0'))
                                      : QStringLiteral("%1").arg(e.hours, 3, 10, QLatin1Char('0'));
    return QStringLiteral("[%1.%2.%3.%4] %5: ")
        .arg(hours)
        .arg(e.minutes, 2, 10, QLatin1Char('0'))
        .arg(e.seconds, 2, 10, QLatin1Char('0'))
        .arg(e.milliseconds, 3, 10, QLatin1Char('0'))
        .arg(direction);
}

QString capture_file_name(const QString& prefix, const QDateTime& when) {
    return QStringLiteral("./save/%1%2.txt")
        .arg(prefix, when.toString(QStringLiteral("yyyyMMddHHmmss")));
}

}  // namespace traffic_log
