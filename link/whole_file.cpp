/*
 * Saves, removes and reads whole files, and turns the result into text for the user. A save finds
 * the real target, fills a scratch file beside it, and renames that over the target only after the
 * write, sync and close have succeeded. The calls that change files mostly go through FileCalls,
 * so a caller can substitute them, while looking at paths and reading bytes use the system
 * directly. Failures travel as an Outcome holding the step and its errno, which has to be taken
 * before another call can overwrite it.
 */
#include "link/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace whole_file {

int FileCalls::open(const QByteArray& path, int flags, mode_t mode) const {
    int fd;
    // A signal can interrupt an open before it finishes, so EINTR alone is retried; other errors
    // return with errno intact for the caller.
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// May take fewer bytes than asked or stop with EINTR; write_all deals with both.
ssize_t FileCalls::write(int fd, const char* data, size_t size) const {
    return ::write(fd, data, size);
}

int FileCalls::fsync(int fd) const {
    return ::fsync(fd);
}

// Not retried on EINTR: Linux releases the descriptor even then, and a second close could hit one
// that another thread has just been given.
int FileCalls::close(int fd) const {
    return ::close(fd);
}

int FileCalls::rename(const QByteArray& from, const QByteArray& to) const {
    return ::rename(from.constData(), to.constData());
}

int FileCalls::unlink(const QByteArray& path) const {
    return ::unlink(path.constData());
}

const FileCalls& system_calls() {
    static const FileCalls calls;  // stateless: the system's own calls
    return calls;
}

namespace {

// `path` is the name the caller used, not the resolved target of a link, so messages show what the
// user knows.
Outcome failed(const QString& path, Step step, int error) {
    Outcome o;
    o.ok = false;
    o.step = step;
    o.error = error;
    o.path = path;
    return o;
}

// The error stays 0 here, so `refusal` is what tells the reason; reason_text looks at it first.
Outcome refused(const QString& path, Refusal refusal) {
    Outcome o = failed(path, Step::Check, 0);
    o.refusal = refusal;
    return o;
}

// Has no case for a symbolic link, which comes out as Other. Callers that use lstat must therefore
// handle links themselves: find_target resolves them first, and remove makes an exception for
// them.
Refusal refusal_of(mode_t mode) {
    if (S_ISREG(mode))
        return Refusal::None;
    if (S_ISDIR(mode))
        return Refusal::Folder;
    if (S_ISCHR(mode))
        return Refusal::CharacterDevice;
    if (S_ISBLK(mode))
        return Refusal::BlockDevice;
    if (S_ISFIFO(mode))
        return Refusal::Fifo;
    if (S_ISSOCK(mode))
        return Refusal::Socket;
    return Refusal::Other;
}

// Where the bytes go: the path itself, or the regular file a symbolic link at it leads to.
// Nothing (with the outcome) when what is there is refused or cannot be looked at.
struct Target {
    QByteArray path;
    bool exists = false;
    mode_t mode = 0;
};

// True means the save may go on: `exists` is then set for a regular file and left false for a new
// name or a dangling link. False means `outcome` holds the reason.
bool find_target(const QString& path, Target* target, Outcome* outcome) {
    if (path.isEmpty()) {
        *outcome = failed(path, Step::Check, ENOENT);
        return false;
    }
    target->path = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and hide that there is one.
    if (::lstat(target->path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;  // a new file
        *outcome = failed(path, Step::Check, errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target->path.constData(), resolved)) {
            // From here on the scratch file and the rename work in the folder of the link's
            // target, which is what keeps the link in place.
            target->path = QByteArray(resolved);
            // `st` still describes the link, so it is filled again for the file behind it before
            // the type check.
            if (::stat(resolved, &st) != 0) {
                *outcome = failed(path, Step::Check, errno);
                return false;
            }
        } else {
            return true;  // a link that leads nowhere: it is replaced like a file
        }
    }
    const Refusal refusal = refusal_of(st.st_mode);
    if (refusal != Refusal::None) {
        *outcome = refused(path, refusal);
        return false;
    }
    target->exists = true;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
    // becomes 0644.
    target->mode = st.st_mode & 07777;
    return true;
}

// "a.csv" gives ".", "/a.csv" gives "/", and "/x/a.csv" gives "/x". Without the first two cases
// the result would be an empty name that cannot be opened.
QByteArray folder_of(const QByteArray& path) {
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Syncs a folder so that a rename or removal in it survives a power loss. A file system that
// cannot sync a folder (EINVAL) keeps its entries its own way; that is no failure.
int sync_folder(const QByteArray& folder, const FileCalls& calls) {
    const int fd = calls.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    if (calls.fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    return error;
}

// Writes every byte, going on after a short write; the errno of the first failure, else 0.
int write_all(int fd, const QByteArray& bytes, const FileCalls& calls) {
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = calls.write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;  // a write that takes nothing would loop for ever
        // After a short write the rest is offered again: if 4096 of 10000 bytes were taken, `data`
        // moves on by 4096 and 5904 are left.
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

Outcome save(const QString& path, const QByteArray& bytes, const FileCalls& calls) {
    Target target;
    Outcome outcome;
    if (!find_target(path, &target, &outcome))
        return outcome;
    const QByteArray folder = folder_of(target.path);
    // For a bare name lastIndexOf gives -1, so mid(0) keeps the whole name.
    const QByteArray base = target.path.mid(target.path.lastIndexOf('/') + 1);

    // A new name beside the target, so that the rename stays within one file system.
    QByteArray scratch;
    int fd = -1;
    // Only a name that is already taken leads to another try with a new random number; any other
    // error ends the save at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        scratch = folder + '/' + '.' + base + '.' +
                  QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".part";
        // O_CREAT with O_EXCL makes the open fail if anything has this name, even a link, so an
        // existing file is never overwritten. The umask narrows 0666.
        fd = calls.open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(path, Step::Open, errno);
    }
    if (fd < 0)
        return failed(path, Step::Open, EEXIST);
    // Clears up after a failure before the new file is in place. `error` is passed by value, so
    // the close and unlink here cannot change it. `open` must be false once close has been tried,
    // because the descriptor may not be closed twice.
    const auto give_up = [&](Step step, int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(scratch.constData());
        return failed(path, step, error);
    };
    // The old file's permissions, as far as they can be had (a copy would do no better).
    if (target.exists && ::fchmod(fd, target.mode) != 0) {
    }
    if (const int error = write_all(fd, bytes, calls))
        return give_up(Step::Write, error, true);
    // Has to come before the rename: otherwise a power loss could leave the target's name on a
    // file whose bytes never reached the disk.
    if (calls.fsync(fd) != 0)
        return give_up(Step::Sync, errno, true);
    if (calls.close(fd) != 0)
        return give_up(Step::Close, errno, false);
    // The rename swaps the name in one step, so another process opening the target finds either
    // the old content or the new, never a half-written file.
    if (calls.rename(scratch, target.path) != 0)
        return give_up(Step::Rename, errno, false);
    // The new file is in place; only its survival of a power loss is in doubt.
    if (const int error = sync_folder(folder, calls))
        return failed(path, Step::SyncFolder, error);
    outcome.path = path;
    return outcome;
}

Outcome remove(const QString& path, const FileCalls& calls) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? Outcome{true, Step::Check, 0, Refusal::None, path}
                               : failed(path, Step::Check, errno);
    const Refusal refusal = refusal_of(st.st_mode);
    // A link passes here whatever it points to, and the unlink below removes the link itself, not
    // its target.
    if (refusal != Refusal::None && !S_ISLNK(st.st_mode))
        return refused(path, refusal);
    // ENOENT means something else removed the file after the lstat, which is the result wanted, so
    // the folder is still synced.
    if (calls.unlink(name) != 0 && errno != ENOENT)
        return failed(path, Step::Remove, errno);
    // Gone, not merely said to be.
    if (::lstat(name.constData(), &st) == 0)
        return failed(path, Step::Remove, EEXIST);
    if (const int error = sync_folder(folder_of(name), calls))
        return failed(path, Step::SyncFolder, error);
    return Outcome{true, Step::Check, 0, Refusal::None, path};
}

ReadOutcome read_regular(const QString& path, qint64 max_bytes, const FileCalls& calls) {
    ReadOutcome r;
    const QByteArray name = QFile::encodeName(path);
    // Without waiting: a FIFO opens at once for reading even with no writer.
    const int fd = calls.open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.kind = ReadOutcome::Kind::Absent;
            return r;
        }
        r.kind = ReadOutcome::Kind::Failed;
        r.why = failed(path, Step::Open, errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.kind = ReadOutcome::Kind::Failed;
        r.why = failed(path, Step::Check, errno);
        ::close(fd);
        return r;
    }
    // The type is checked on the open descriptor, not the path, so the file checked is the one
    // read even if the path is replaced meanwhile.
    if (const Refusal refusal = refusal_of(st.st_mode); refusal != Refusal::None) {
        r.kind = ReadOutcome::Kind::Refused;
        r.why = refused(path, refusal);
        ::close(fd);
        return r;
    }
    QByteArray bytes;
    char chunk[4096];
    // Reads whole chunks, so `bytes` can pass the limit by up to 4095 bytes and is cut afterwards:
    // with a limit of 5000, two full chunks give 8192 bytes, of which 5000 are kept.
    while (bytes.size() < max_bytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.kind = ReadOutcome::Kind::Failed;
            r.why = failed(path, Step::Check, errno);
            ::close(fd);
            return r;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<int>(n));
    }
    ::close(fd);
    r.kind = ReadOutcome::Kind::Read;
    r.bytes = bytes.left(static_cast<int>(max_bytes));
    return r;
}

namespace {

// Any language other than 0 gives English.
QString pick(int language, const char* chinese, const char* english) {
    return QString::fromUtf8(language == 0 ? chinese : english);
}

QString step_text(Step step, int language) {
    switch (step) {
        case Step::Check:
            return pick(language, "检查路径", "checking the path");
        case Step::Open:
            return pick(language, "创建新文件", "creating the new file");
        case Step::Write:
            return pick(language, "写入", "writing");
        case Step::Sync:
            return pick(language, "同步到磁盘", "syncing to the disk");
        case Step::Close:
            return pick(language, "关闭文件", "closing the file");
        case Step::Rename:
            return pick(language, "替换旧文件", "replacing the old file");
        case Step::SyncFolder:
            return pick(language, "同步文件夹（新文件已就位，但断电后可能丢失）",
                        "syncing the folder (the new file is in place but may not survive a "
                        "power loss)");
        case Step::Remove:
            return pick(language, "删除", "removing");
    }
    return {};
}

}  // namespace

QString reason_text(const Outcome& o, int language) {
    switch (o.refusal) {
        case Refusal::None:
            break;
        case Refusal::Folder:
            return pick(language, "不是普通文件（是文件夹）", "not a regular file (a folder)");
        case Refusal::CharacterDevice:
            return pick(language, "不是普通文件（是字符设备）",
                        "not a regular file (a character device)");
        case Refusal::BlockDevice:
            return pick(language, "不是普通文件（是块设备）",
                        "not a regular file (a block device)");
        case Refusal::Fifo:
            return pick(language, "不是普通文件（是FIFO管道）", "not a regular file (a FIFO)");
        case Refusal::Socket:
            return pick(language, "不是普通文件（是套接字）", "not a regular file (a socket)");
        case Refusal::Other:
            return pick(language, "不是普通文件", "not a regular file");
    }
    // strerror's text is in the locale's encoding, unlike the UTF-8 literals here, hence the
    // different conversion.
    return QString::fromLocal8Bit(std::strerror(o.error)) + QStringLiteral(" (") +
           step_text(o.step, language) + QLatin1Char(')');
}

QString failure_text(const Outcome& o, int language) {
    // Both values go into one arg call, so a "%2" inside the path is left as it is; chained calls
    // would replace it with the reason.
    return pick(language, "无法保存 %1：%2", "cannot save %1: %2")
        .arg(o.path, reason_text(o, language));
}

}  // namespace whole_file
