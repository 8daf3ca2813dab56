// What every fuzz target shares: reading the fuzzer's bytes as leading parameters followed by
// a buffer, failing loudly when a property does not hold, and writing the target's seed
// corpus when asked (`fuzz_<name> --write-seeds DIR`).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzz {

// The fuzzer's bytes, read front to back. Past the end every read gives zero bytes, so a
// short input is still a valid one.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(static_cast<int>(size)) {}

    bool empty() const { return pos_ >= size_; }
    int left() const { return empty() ? 0 : size_ - pos_; }

    int byte() { return empty() ? 0 : static_cast<std::uint8_t>(data_[pos_++]); }
    int be16() {
        const int high = byte();
        return (high << 8) | byte();
    }
    // Up to `n` bytes.
    QByteArray take(int n) {
        const int k = n < left() ? n : left();
        QByteArray out(data_ + pos_, k);
        pos_ += k;
        return out;
    }
    QByteArray rest() { return take(left()); }

  private:
    const char* data_;
    int size_;
    int pos_ = 0;
};

// A property that must hold for every input: a failure ends the run with a crash report,
// which libFuzzer keeps as a reproducer.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\nPROPERTY FAILED: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_EXPECT(condition)                                   \
    do {                                                         \
        if (!(condition))                                        \
            ::fuzz::fail(#condition, __FILE__, __LINE__);        \
    } while (false)

// A scratch folder for the targets that go through files, in the temporary folder (fuzz/run.sh
// points TMPDIR at memory: a file per input would otherwise spend the run in the disk's sync,
// QSaveFile commits through fsync). Removed when the run ends (libFuzzer ends by exit()).
inline std::unique_ptr<QTemporaryDir> scratch_folder() {
    return std::make_unique<QTemporaryDir>();
}

// libFuzzer reads its folder and file arguments after LLVMFuzzerInitialize: a target that
// changes the working folder there makes them absolute first.
inline void make_paths_absolute(int* argc, char*** argv) {
    static std::vector<QByteArray> kept;
    kept.reserve(static_cast<std::size_t>(*argc));
    for (int i = 1; i < *argc; ++i) {
        const QByteArray arg((*argv)[i]);
        QByteArray fixed;
        if (!arg.startsWith('-')) {
            fixed = QFileInfo(QString::fromLocal8Bit(arg)).absoluteFilePath().toLocal8Bit();
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                const QByteArray value = arg.mid(static_cast<int>(std::strlen(flag)));
                if (arg.startsWith(flag) && !value.isEmpty() && !value.startsWith('/')) {
                    // A prefix may end in a separator or in the start of a file name.
                    const QString absolute =
                        QDir::current().absoluteFilePath(QString::fromLocal8Bit(value));
                    fixed = QByteArray(flag) + absolute.toLocal8Bit() +
                            (value.endsWith('/') ? "/" : "");
                }
            }
        }
        if (!fixed.isEmpty()) {
            kept.push_back(fixed);
            (*argv)[i] = kept.back().data();
        }
    }
}

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Bytes of a one-byte parameter followed by `rest`.
inline QByteArray with_byte(int value, const QByteArray& rest) {
    return QByteArray(1, static_cast<char>(value & 0xFF)) + rest;
}

// Handles `--write-seeds DIR`: writes one file per seed into DIR and ends the process.
// Any other command line is libFuzzer's and is left alone.
inline void write_seeds_if_asked(int* argc, char*** argv,
                                 std::vector<QByteArray> (*seeds)()) {
    for (int i = 1; i + 1 < *argc; ++i) {
        if (std::strcmp((*argv)[i], "--write-seeds") != 0)
            continue;
        const QString dir = QString::fromLocal8Bit((*argv)[i + 1]);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "cannot create %s\n", (*argv)[i + 1]);
            std::exit(1);
        }
        int n = 0;
        for (const QByteArray& seed : seeds()) {
            QFile f(QStringLiteral("%1/seed_%2").arg(dir).arg(n++, 3, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write(seed) != seed.size()) {
                std::fprintf(stderr, "cannot write a seed into %s\n", (*argv)[i + 1]);
                std::exit(1);
            }
        }
        std::printf("%d seeds written to %s\n", n, (*argv)[i + 1]);
        std::exit(0);
    }
}

}  // namespace fuzz
