// The one save function every writer uses (whole_file::save) and its removal and reading
// companions: a failure at each step of a save leaves the old file whole and names the step and
// the system's reason; a real full file system (a 64 KiB tmpfs, where the machine lets the test
// mount one) gives an error, never an empty file; a device, a FIFO or a folder at the path is
// refused at once and left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "link/whole_file.h"

using whole_file::Step;
Q_DECLARE_METATYPE(whole_file::Step)

namespace {

// The system's calls, one of which fails with `error`. A write failure may come after a short
// write (what a file system that fills up in the middle of a write gives).
class FailingCalls : public whole_file::FileCalls {
  public:
    FailingCalls(Step step, int error, bool short_write_first = false)
        : step_(step), error_(error), short_write_first_(short_write_first) {}

    int open(const QByteArray& path, int flags, mode_t mode) const override {
        if (step_ == Step::Open && (flags & O_CREAT))
            return fail();
        return FileCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const char* data, size_t size) const override {
        if (step_ != Step::Write)
            return FileCalls::write(fd, data, size);
        if (short_write_first_ && !wrote_ && size > 1) {
            wrote_ = true;
            return FileCalls::write(fd, data, size / 2);
        }
        return fail();
    }
    int fsync(int fd) const override {
        ++fsyncs_;  // the file's first, then the folder's
        if ((step_ == Step::Sync && fsyncs_ == 1) || (step_ == Step::SyncFolder && fsyncs_ == 2))
            return fail();
        return FileCalls::fsync(fd);
    }
    int close(int fd) const override {
        const int closed = FileCalls::close(fd);
        return step_ == Step::Close ? fail() : closed;
    }
    int rename(const QByteArray& from, const QByteArray& to) const override {
        return step_ == Step::Rename ? fail() : FileCalls::rename(from, to);
    }
    int unlink(const QByteArray& path) const override {
        return step_ == Step::Remove ? fail() : FileCalls::unlink(path);
    }

  private:
    int fail() const {
        errno = error_;
        return -1;
    }
    Step step_;
    int error_;
    bool short_write_first_;
    mutable bool wrote_ = false;
    mutable int fsyncs_ = 0;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Everything in `folder` but `keep`: a save leaves no scratch file behind.
QStringList others(const QString& folder, const QString& keep) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeAll(keep);
    return names;
}

const QByteArray kOld = "old content: the settings as they were\n";

}  // namespace

class TstWholeFile : public QObject {
    Q_OBJECT
  private slots:
    void saves_whole_and_keeps_permissions();
    void a_failed_step_keeps_the_old_file_data();
    void a_failed_step_keeps_the_old_file();
    void a_full_file_system();
    void refuses_what_is_not_a_regular_file_data();
    void refuses_what_is_not_a_regular_file();
    void saves_through_a_symbolic_link();
    void removal_is_checked();
    void reading_never_blocks();
};

void TstWholeFile::saves_whole_and_keeps_permissions() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    QVERIFY(whole_file::save(path, kOld).ok);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const QByteArray bytes(100000, 'x');
    const whole_file::Outcome o = whole_file::save(path, bytes);
    QVERIFY(o.ok);
    QCOMPARE(contents(path), bytes);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(others(dir.path(), QStringLiteral("a.csv")), QStringList());
}

void TstWholeFile::a_failed_step_keeps_the_old_file_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("short_write_first");
    QTest::addColumn<QString>("said");
    QTest::newRow("open: read-only folder") << Step::Open << EACCES << false << "creating";
    QTest::newRow("write: disk full") << Step::Write << ENOSPC << false << "writing";
    QTest::newRow("write: disk full after a short write")
        << Step::Write << ENOSPC << true << "writing";
    QTest::newRow("fsync: I/O error") << Step::Sync << EIO << false << "syncing to the disk";
    QTest::newRow("close: quota of a network file system")
        << Step::Close << EDQUOT << false << "closing";
    QTest::newRow("rename: folder made read-only") << Step::Rename << EROFS << false << "replacing";
}

void TstWholeFile::a_failed_step_keeps_the_old_file() {
    QFETCH(Step, step);
    QFETCH(int, error);
    QFETCH(bool, short_write_first);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(whole_file::save(path, kOld).ok);
    const FailingCalls calls(step, error, short_write_first);
    const whole_file::Outcome o = whole_file::save(path, QByteArray(5000, 'n'), calls);
    QVERIFY(!o.ok);
    QCOMPARE(o.step, step);
    QCOMPARE(o.error, error);
    QCOMPARE(contents(path), kOld);
    QCOMPARE(others(dir.path(), QStringLiteral("config.ini")), QStringList());
    // The user's message: the path, the system's reason and the step.
    const QString text = whole_file::failure_text(o, 1);
    QVERIFY2(text.startsWith(QStringLiteral("cannot save ") + path), qPrintable(text));
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(text));
    QVERIFY2(text.contains(said), qPrintable(text));
    QVERIFY(whole_file::failure_text(o, 0).startsWith(QStringLiteral("无法保存")));

    // The folder's sync fails after the rename: the new file is in place, and still the save
    // is no success (it may not survive a power loss).
    const whole_file::Outcome late =
        whole_file::save(path, "new\n", FailingCalls(Step::SyncFolder, EIO));
    QVERIFY(!late.ok);
    QCOMPARE(late.step, Step::SyncFolder);
    QCOMPARE(contents(path), QByteArray("new\n"));
}

// A 64 KiB tmpfs filled up: the save fails with ENOSPC and the old file stays. Where the
// machine does not let the test mount one, a disk that fills up in the middle of the write is
// injected instead, so the case never goes untested.
void TstWholeFile::a_full_file_system() {
    QTemporaryDir dir;
    const QString mount_point = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount_point));
    const bool mounted =
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mount_point}) == 0;
    const QString path = QDir(mount_point).filePath(QStringLiteral("trend.csv"));
    QVERIFY(whole_file::save(path, kOld).ok);
    std::unique_ptr<FailingCalls> injected;
    if (mounted) {
        // Filled to the last byte.
        QFile filler(QDir(mount_point).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
    } else {
        qInfo("no tmpfs can be mounted here: a full disk is injected at the write");
        injected = std::make_unique<FailingCalls>(Step::Write, ENOSPC, true);
    }
    const whole_file::Outcome o = whole_file::save(
        path, QByteArray(16 * 1024, 'n'), injected ? *injected : whole_file::system_calls());
    const QByteArray after = contents(path);
    if (mounted)
        QProcess::execute(QStringLiteral("umount"), {mount_point});
    QVERIFY(!o.ok);
    QCOMPARE(o.error, ENOSPC);
    QCOMPARE(o.step, Step::Write);
    QCOMPARE(after, kOld);
}

void TstWholeFile::refuses_what_is_not_a_regular_file_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("character device") << "device"
                                      << "not a regular file (a character device)";
    QTest::newRow("FIFO: never waited on") << "fifo"
                                           << "not a regular file (a FIFO)";
    QTest::newRow("folder") << "folder"
                            << "not a regular file (a folder)";
}

void TstWholeFile::refuses_what_is_not_a_regular_file() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path = dir.filePath(kind);
    mode_t type = S_IFDIR;
    if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");  // root would otherwise replace the node
        type = S_IFCHR;
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        type = S_IFIFO;
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    const whole_file::Outcome o = whole_file::save(path, "bytes\n");
    QVERIFY(!o.ok);
    QCOMPARE(o.step, Step::Check);
    QVERIFY2(whole_file::failure_text(o, 1).endsWith(said),
             qPrintable(whole_file::failure_text(o, 1)));
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & S_IFMT, type);  // left as it was
    // Neither removed (the device is left out: /dev/null is the machine's) nor read as if it
    // were the record it stands in for.
    if (kind != QLatin1String("device"))
        QVERIFY(!whole_file::remove(path).ok);
    QCOMPARE(whole_file::read_regular(path, 4096).kind, whole_file::ReadOutcome::Kind::Refused);
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
}

void TstWholeFile::saves_through_a_symbolic_link() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(whole_file::save(target, kOld).ok);
    QVERIFY(QFile::link(target, link));
    QVERIFY(whole_file::save(link, "through\n").ok);
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(contents(target), QByteArray("through\n"));
}

void TstWholeFile::removal_is_checked() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port.json"));
    QVERIFY(whole_file::remove(path).ok);  // nothing there: nothing to remove
    QVERIFY(whole_file::save(path, kOld).ok);
    // A read-only folder: the removal fails, says so, and the file is still there.
    const whole_file::Outcome refused =
        whole_file::remove(path, FailingCalls(Step::Remove, EACCES));
    QVERIFY(!refused.ok);
    QCOMPARE(refused.error, EACCES);
    QCOMPARE(contents(path), kOld);
    QVERIFY(whole_file::remove(path).ok);
    QVERIFY(!QFileInfo::exists(path));
}

void TstWholeFile::reading_never_blocks() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No writer ever comes: an open that waited for one would hang the test here.
    const whole_file::ReadOutcome r = whole_file::read_regular(fifo, 4096);
    QCOMPARE(r.kind, whole_file::ReadOutcome::Kind::Refused);
    QCOMPARE(r.why.refusal, whole_file::Refusal::Fifo);
    QCOMPARE(whole_file::read_regular(dir.filePath(QStringLiteral("none")), 10).kind,
             whole_file::ReadOutcome::Kind::Absent);
    const QString file = dir.filePath(QStringLiteral("file"));
    QVERIFY(whole_file::save(file, kOld).ok);
    const whole_file::ReadOutcome read = whole_file::read_regular(file, 4096);
    QCOMPARE(read.kind, whole_file::ReadOutcome::Kind::Read);
    QCOMPARE(read.bytes, kOld);
}

QTEST_GUILESS_MAIN(TstWholeFile)
#include "tst_whole_file.moc"
