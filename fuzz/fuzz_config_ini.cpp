// config.ini: the real settings pass of a whole application, on the offscreen platform.
//
// Input: the file's bytes. One application is built at start-up (building one takes far longer
// than a pass); each input is written as config.ini into its temporary working folder and
// loaded the way the program starts, through QSettings into every page's rows. Then the
// settings are written the way the program exits, loaded again and written again: every key
// of the program must have the same line in both files (what the program writes, it reads
// back to the same settings). Keys the program does not know are only carried over; Qt's INI
// writer escapes their names again on every write (a run of backslashes in a hand-edited key
// loses one each time), which is Qt's business, so they are not compared.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "app/app_context.h"
#include "app/settings_file.h"
#include "app/shell.h"
#include "fuzz/fuzz_support.h"

namespace {

std::unique_ptr<QTemporaryDir> folder;
QApplication* application = nullptr;
AppContext* context = nullptr;
QList<QByteArray> program_keys;  // the keys the program writes, as "key="

std::vector<QByteArray> seeds() {
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return {
        "[General]\ntab_num=3\nBaudrate=115200\nsinglewire=true\nlanguage_set=false\n"
        "proctol=QXV\xe5\x8d\x8f\xe8\xae\xae\nmodbus_adr=17\nmodbus_period=250\n"
        "ajust_download_speed=2\najust_speed_sw=true\ncontinue_download=true\n"
        "download_pake_len=256\nverity_comboBox=ModbusCRC16\ntrip_sta=true\n"
        "timming_tx=1500\nHEX_rxcheckBox=true\nHEX_txcheckBox=true\nverity_checkBox=true\n"
        "tab3_save_checkBox=true\nopenfile_name=B2\nfileware_path=/opt/fw/image.bin\n",
        "[General]\nlanguage_set=true\n",
        "[General]\ntab_num=6\n",
        "[General]\ntab_num=-1\n",
        "[General]\ntab_num=2.5\n",
        "[General]\nsinglewire=True\nlanguage_set=1\najust_speed_sw=\ncontinue_download=false\n",
        "[General]\najust_download_speed=fast\nproctol=QXV Protocol\nBaudrate=12345\n"
        "download_pake_len=2048\nverity_comboBox=CRC32\nmodbus_adr=300\nmodbus_period=abc\n"
        "openfile_name=NOPE\ntimming_tx=700\n",
        "[General]\ntab_num=2\nBaudrate=19200\n" + QByteArray(4096, '\0'),
        "no section ] [ stray = brackets\n",
        garbage,
    };
}

QByteArray read_file(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of the program's keys, in the order Qt writes them. The program's keys live in
// the [General] section; a section of the same file may hold keys of the same names (the
// fuzzer made one named "[/...]", which Qt writes back as "group\key" lines in [General] at
// the first save and as a section of its own at the next), and those are not the program's.
QByteArray program_lines(const QByteArray& file) {
    QByteArray out;
    bool general = true;  // keys before any section header belong to [General]
    for (const QByteArray& line : file.split('\n')) {
        if (line.startsWith('[')) {
            general = line.trimmed() == "[General]";
            continue;
        }
        if (!general)
            continue;
        for (const QByteArray& key : program_keys)
            if (line.startsWith(key))
                out += line + '\n';
    }
    return out;
}

void write_file(const QString& name, const char* data, qint64 size) {
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    fuzz::make_paths_absolute(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(*argc, *argv);
    folder = fuzz::scratch_folder();
    QDir::setCurrent(folder->path());
    AppEnvironment env;
    env.list_ports = [] { return QList<PortInfo>(); };
    env.console = [](const QString&) {};
    context = new AppContext(env);
    // A file written from nothing holds exactly the program's keys.
    save_settings(*context);
    for (const QByteArray& line : read_file(settings_file::file_name()).split('\n'))
        if (line.contains('='))
            program_keys << line.left(line.indexOf('=') + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString name = settings_file::file_name();
    QFile::remove(settings_file::damaged_copy_name());
    write_file(name, reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    load_settings(*context);

    save_settings(*context);
    const QByteArray first = program_lines(read_file(name));
    load_settings(*context);
    save_settings(*context);
    const QByteArray second = program_lines(read_file(name));
    if (first != second) {
        std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.constData(), second.constData());
        FUZZ_EXPECT(first == second);
    }
    return 0;
}
