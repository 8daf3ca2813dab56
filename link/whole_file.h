// The one way the program saves a file it keeps: settings, model files, the trend window's
// exports, the waveform's CSV, the upgrade's state files. The bytes go to a new file beside the
// old one, which is written, synced to the disk and closed, then renamed over the old one, and
// the folder is synced; every step is checked with the system's own calls (a buffered writer
// that reports success on a full disk cannot hide an error here). A failure at any step leaves
// the old file as it was and says which step failed and why.
//
// A path that exists and is not a regular file (a device, a FIFO, a folder, a socket) is
// refused before anything is opened: a save never blocks on a FIFO and never puts a file in
// the place of a device node. A symbolic link to a regular file is saved through: the link
// stays and its target takes the new bytes.
//
// It sits in link/ because that is the lowest library every writer reaches (the pages, the
// command line and the shell); frames/ is the wire protocol and stays free of file systems.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

namespace whole_file {

// The steps of a save (and of a removal), in their order.
enum class Step {
    Check,       // what is at the path now: a regular file, nothing, or something refused
    Open,        // the new file beside the old one
    Write,       // the bytes, all of them
    Sync,        // fsync of the new file
    Close,       // close (a network file system reports late write errors here)
    Rename,      // the new file takes the old one's place
    SyncFolder,  // fsync of the folder, so that the rename survives a power loss
    Remove,      // a removal's unlink
};

// What is at a path that is refused.
enum class Refusal { None, Folder, CharacterDevice, BlockDevice, Fifo, Socket, Other };

// The system calls a save makes. The program uses the system's own; a test derives from this to
// fail any one of them (a full disk at the write, an I/O error at the fsync, a read-only folder).
class FileCalls {
  public:
    virtual ~FileCalls() = default;
    virtual int open(const QByteArray& path, int flags, mode_t mode) const;
    virtual ssize_t write(int fd, const char* data, size_t size) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int rename(const QByteArray& from, const QByteArray& to) const;
    virtual int unlink(const QByteArray& path) const;
};

// The system's calls, unchanged.
const FileCalls& system_calls();

struct Outcome {
    bool ok = true;
    Step step = Step::Check;  // the step that failed
    int error = 0;            // its errno (0 for a refusal)
    Refusal refusal = Refusal::None;
    QString path;  // the path the caller named
};

// Saves `bytes` as the whole content of `path`. A new file gets the permissions the umask
// allows; an existing one keeps its own.
Outcome save(const QString& path, const QByteArray& bytes, const FileCalls& calls = system_calls());

// Removes the regular file at `path` and checks that it is gone, then syncs its folder. A path
// with nothing at it is a success; one that holds anything but a regular file is refused.
Outcome remove(const QString& path, const FileCalls& calls = system_calls());

// Reads a regular file of at most `max_bytes` without ever blocking: a FIFO or a device is
// refused (it is opened without waiting for a writer, and checked before a byte is read).
struct ReadOutcome {
    enum class Kind { Read, Absent, Refused, Failed };
    Kind kind = Kind::Absent;
    QByteArray bytes;
    Outcome why;  // for Refused and Failed
};
ReadOutcome read_regular(const QString& path, qint64 max_bytes,
                         const FileCalls& calls = system_calls());

// The failure as the user reads it, in `language` (0 Chinese, 1 English): the path, the
// system's reason and the step, e.g. "cannot save /x/a.csv: No space left on device (writing)".
QString failure_text(const Outcome& outcome, int language);
// The reason alone (the system's text, or what kind of thing the path is), without the path.
QString reason_text(const Outcome& outcome, int language);

}  // namespace whole_file
