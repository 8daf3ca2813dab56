// Sensor model files (./setup/__<name>__.inf): the register page's reader, and the simulated
// sensor's reader of the same files.
//
// Input: the file's bytes. The file is written to a temporary folder and read by both readers.
// What the program reads must write back and read again unchanged, and every row with a usable
// register number must be a register of the simulated sensor too, writable exactly when the
// program offers to write it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <map>

#include "frames/frames.h"
#include "fuzz/fuzz_support.h"
#include "pages/modbus/modbus_model.h"
#include "sim/sim_modbus.h"

namespace mm = modbus_model;

namespace {

std::unique_ptr<QTemporaryDir> folder;

std::vector<QByteArray> seeds() {
    return {
        QByteArray("[General]\nreg0value=100\n"),
        QByteArray("[General]\nrow=three\n"),
        QByteArray("[General]\nrow=-1\n"),
        QByteArray("[General]\nrow=2000000000\n"),
        QByteArray("[General]\nrow=0\n"),
        QByteArray("[General]\nrow=2\n"),
        QByteArray("\x00\x01\xff garbage", 12),
        QByteArray("[General]\ncol=3\nrow=3\nreg0rw=\xe8\xaf\xbb\xe5\x86\x99\nreg0value=100\n"
                   "reg0name=distance\nreg1rw=RW\nreg1value=1a\nreg1name=\"a, b\"\n"
                   "reg2rw=\\x53ea\\x8bfb\nreg2value=FFFF\nreg2name=@String(x)\n"),
        QByteArray("[General]\ncol=3\nrow=2\nreg0rw=RW\nreg0value=0x10\nreg1rw=RW\n"
                   "reg1value= 10\nreg1name=a,b,c\n"),
    };
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool same_rows(const std::vector<mm::Row>& a, const std::vector<mm::Row>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].rw != b[i].rw || a[i].value != b[i].value || a[i].name != b[i].name)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    folder = fuzz::scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // New names for every input: Qt keeps what it read of an INI file and reads the file again
    // only when its size or its time (to the millisecond) changed, and inputs come faster than
    // that. The files are saved by plain writes, not through Qt's INI writer, so nothing tells
    // that cache of the new text.
    static unsigned long input = 0;
    ++input;
    const QString path =
        mm::model_file_path(folder->path(), QStringLiteral("fuzz%1").arg(input));
    const QString copy =
        mm::model_file_path(folder->path(), QStringLiteral("copy%1").arg(input));
    struct Remove {
        QString a, b;
        ~Remove() {
            QFile::remove(a);
            QFile::remove(b);
        }
    } remove_after{path, copy};
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    const mm::Model model = mm::read_model(path);
    FUZZ_EXPECT(model.ok || model.rows.empty());
    FUZZ_EXPECT(static_cast<int>(model.rows.size()) <= mm::kMaxRows);

    std::vector<sim::SimRegister> registers;
    QString error;
    const bool sim_ok = sim::load_model_file(path, &registers, &error);
    FUZZ_EXPECT(sim_ok == !registers.empty());

    // Rows the page would poll are registers of the simulated sensor.
    std::map<std::uint16_t, bool> writable;
    for (const sim::SimRegister& r : registers)
        writable[r.number] = r.writable;
    bool duplicates = false;
    std::map<std::uint16_t, int> seen;
    for (const mm::Row& row : model.rows)
        if (row.value)
            if (const auto number = frames::register_number(*row.value))
                duplicates = duplicates || seen[*number]++ > 0;
    for (const mm::Row& row : model.rows) {
        if (!row.value)
            continue;
        const std::optional<std::uint16_t> number = frames::register_number(*row.value);
        if (!number)
            continue;
        FUZZ_EXPECT(writable.count(*number) == 1);
        if (!duplicates)
            FUZZ_EXPECT(writable[*number] == mm::is_read_write(row.rw.value_or(QString())));
    }

    // What the editor writes for these rows reads back as the same rows.
    if (!model.ok || model.rows.size() > 200)
        return 0;
    QString why;
    FUZZ_EXPECT(mm::write_model(copy, static_cast<int>(model.rows.size()), model.rows, &why));
    const mm::Model again = mm::read_model(copy);
    FUZZ_EXPECT(again.ok);
    if (!same_rows(model.rows, again.rows)) {
        std::fprintf(stderr, "written:\n%s\n", read_file(copy).constData());
        FUZZ_EXPECT(same_rows(model.rows, again.rows));
    }
    return 0;
}
