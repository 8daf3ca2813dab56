/*
 * Turns reading events into CSV lines and appends them to one descriptor that stays open between
 * rows. The reading_csv functions only build text; ReadingCsvLog owns the descriptor and passes
 * the header and the rows through write(). The first failure stays in error_ and stops further
 * writes, so call open() first, add() for each event, and close() last to learn whether the flush
 * succeeded too.
 */
#include "cli/reading_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QJsonArray>
#include <QStringList>
#include <cerrno>
#include <cstring>

namespace reading_csv {

QString field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // Quotes inside are doubled, so a"b becomes "a""b" once wrapped; replace() edits in place,
    // hence the copy.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

QByteArray header(int channels) {
    QStringList columns{QStringLiteral("time"), QStringLiteral("port"), QStringLiteral("seq")};
    for (int k = 1; k <= channels; ++k)
        columns << QStringLiteral("ch%1").arg(k);
    return columns.join(QLatin1Char(',')).toUtf8() + '\n';
}

QByteArray row(const QString& port, const JobEvent& event) {
    if (event.kind != QLatin1String("reading"))
        return {};
    QStringList cells{
        field(event.fields.value(QStringLiteral("time")).toString()), field(port),
        QString::number(static_cast<qint64>(event.fields.value(QStringLiteral("seq")).toDouble()))};
    // JSON numbers are doubles, and QString::number would print 1234567 as 1.23457e+06; the cast
    // keeps every digit but drops a fraction.
    for (const QJsonValue& v : event.fields.value(QStringLiteral("values")).toArray())
        cells << QString::number(static_cast<qint64>(v.toDouble()));
    return cells.join(QLatin1Char(',')).toUtf8() + '\n';
}

}  // namespace reading_csv

ReadingCsvLog::~ReadingCsvLog() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ReadingCsvLog::fail(const char* step, int error_number) {
    // The first error wins: a later one, such as a close that fails after a failed flush, must not
    // hide the cause.
    if (error_.isEmpty())
        error_ = QStringLiteral("cannot write %1: %2%3")
                     .arg(path_, QString::fromUtf8(step),
                          QString::fromLocal8Bit(std::strerror(error_number)));
}

bool ReadingCsvLog::open(const QString& path, int channels) {
    path_ = path;
    fd_ =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail("", errno);
        return false;
    }
    return write(reading_csv::header(channels));
}

bool ReadingCsvLog::write(const QByteArray& bytes) {
    if (!error_.isEmpty() || fd_ < 0)
        return false;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop advances by n until nothing is
        // left.
        const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so EIO stands in for it.
        if (n <= 0) {
            fail("", n < 0 ? errno : EIO);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool ReadingCsvLog::add(const QString& port, const JobEvent& event) {
    const QByteArray line = reading_csv::row(port, event);
    // An event that gives no row still reports an earlier failure.
    return line.isEmpty() ? error_.isEmpty() : write(line);
}

bool ReadingCsvLog::close() {
    if (fd_ < 0)
        return error_.isEmpty();
    // A regular file goes to the disk before the command says it is done; a pipe or a
    // terminal (--csv /dev/stdout) has nothing to flush.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd_) != 0)
        fail("flushing it to the disk failed: ", errno);
    if (::close(fd_) != 0)
        fail("closing it failed: ", errno);
    // Cleared even when closing failed, so the destructor cannot close the same number again.
    fd_ = -1;
    return error_.isEmpty();
}
