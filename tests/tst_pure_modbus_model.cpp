// Model files: the exact keys written, reading back, saving over an existing model, files
// written by hand, the model list built from a folder, and the names the editor refuses.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"
#include "pages/modbus/modbus_poller.h"
#include "sim/sim_modbus.h"

using namespace modbus_model;

namespace {

// Builds a row with its three cells set, decoding the literals as UTF-8 so that the Chinese texts
// arrive whole. A cell is optional, and a row with gaps starts from Row{} instead.
Row row(const char* rw, const char* value, const char* name) {
    return {QString::fromUtf8(rw), QString::fromUtf8(value), QString::fromUtf8(name)};
}

// Built anew on each call, so a test can save one copy and compare what it reads back with
// another. The values are hexadecimal text: "100" is register 0x100, which is 256.
std::vector<Row> editor_default() {
    return {row("只读", "100", "处理值"), row("只读", "101", "实时值"),
            row("读写", "200", "从机地址")};
}

// Goes past write_model, so the file holds exactly these bytes. The folder must exist, because
// QFile creates none. The file is closed when f goes out of scope, so the text is on hand for the
// read that follows in the caller.
void write_raw(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot of the same name without that ending, which then runs once for each row.
// Tests that write files do so in their own temporary folder, so none depends on what another left
// behind.
class TestModbusModel : public QObject {
    Q_OBJECT
  private slots:
    void save_and_load_round_trip();
    void saving_over_an_existing_model_keeps_unwritten_keys();
    void a_failed_save_keeps_the_old_model();
    void hand_written_files_read_as_written();
    void unreadable_row_data();
    void unreadable_row();
    void model_list_from_folder();
    void register_number_data();
    void register_number();
    void names_data();
    void names();
    void sample_models_answer_data();
    void sample_models_answer();
    void sample_models_only_into_a_folder_without_models();
};

// The editor's default rows saved as ABC: the file name and the keys other copies read.
void TestModbusModel::save_and_load_round_trip() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("setup"));  // created by the save
    const QString path = model_file_path(folder, QStringLiteral("ABC"));
    QCOMPARE(path, folder + QStringLiteral("/__ABC__.inf"));
    QString error;
    QVERIFY2(write_model(path, 3, editor_default(), &error), qPrintable(error));

    // Read with QSettings rather than read_model, so that a key name spelled wrongly in the same
    // way by writer and reader would still fail here.
    QSettings raw(path, QSettings::IniFormat);
    // The keys stand at the top level. QSettings stores such keys under [General] in the file but
    // does not report that section as a group.
    QCOMPARE(raw.childGroups(), QStringList());
    QCOMPARE(raw.value(QStringLiteral("col")).toInt(), 3);
    QCOMPARE(raw.value(QStringLiteral("row")).toInt(), 3);
    QCOMPARE(raw.value(QStringLiteral("reg0rw")).toString(), QStringLiteral("只读"));
    QCOMPARE(raw.value(QStringLiteral("reg1value")).toString(), QStringLiteral("101"));
    QCOMPARE(raw.value(QStringLiteral("reg2name")).toString(), QStringLiteral("从机地址"));
    // The 11 keys are col and row plus three cells for each of three rows: 2 + 3 * 3. A stray
    // extra key would fail here even though the values above are right.
    QCOMPARE(raw.allKeys().size(), 11);
    // Written the way Qt writes by default, so that every copy of the program reads it.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("[General]"));
    QVERIFY(text.contains("reg0value=100"));

    const Model m = read_model(path);
    QVERIFY(m.ok);
    QCOMPARE(int(m.rows.size()), 3);
    // The cells are compared as optionals, so a cell that was lost counts as a difference from one
    // that holds text.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m.rows[i].rw, editor_default()[i].rw);
        QCOMPARE(m.rows[i].value, editor_default()[i].value);
        QCOMPARE(m.rows[i].name, editor_default()[i].name);
    }
    QCOMPARE(model_names(folder), QStringList{QStringLiteral("ABC")});
}

// Only cells that hold an entry are written; older keys stay, and the new count rules.
void TestModbusModel::saving_over_an_existing_model_keeps_unwritten_keys() {
    QTemporaryDir dir;
    const QString path = model_file_path(dir.path(), QStringLiteral("M"));
    QVERIFY(write_model(path, 3, editor_default(), nullptr));
    // The second row gets only a value. Its rw and name stay unset, which tells write_model to
    // leave reg1rw and reg1name in the file alone.
    std::vector<Row> two = {row("RW", "10", "a"), Row{}};
    two[1].value = QStringLiteral("11");
    QVERIFY(write_model(path, 2, two, nullptr));
    const Model m = read_model(path);
    // The stored count limits what is read: the keys of the third row are still in the file, but
    // row is now 2.
    QCOMPARE(int(m.rows.size()), 2);
    QCOMPARE(*m.rows[0].rw, QStringLiteral("RW"));
    QCOMPARE(*m.rows[1].value, QStringLiteral("11"));
    QCOMPARE(*m.rows[1].name, QStringLiteral("实时值"));  // kept from the first save
    QSettings raw(path, QSettings::IniFormat);
    // Looked up by its raw key, since read_model no longer reaches the third row.
    QCOMPARE(raw.value(QStringLiteral("reg2value")).toString(), QStringLiteral("200"));
    QCOMPARE(model_names(dir.path()), QStringList{QStringLiteral("M")});
}

// Raw UTF-8 texts, texts with commas and missing keys, and a save that must not garble the
// raw texts it keeps.
// A save that fails (here the disk's fsync) keeps the model as it was and says why.
void TestModbusModel::a_failed_save_keeps_the_old_model() {
    // Replaces only fsync and inherits the other file calls, so the save runs normally until that
    // step. errno is set because the error text checked below is the system's message for EIO.
    struct BrokenDisk : whole_file::FileCalls {
        int fsync(int) const override {
            errno = EIO;
            return -1;
        }
    } broken;
    QTemporaryDir dir;
    const QString path = model_file_path(dir.path(), QStringLiteral("M"));
    QVERIFY(write_model(path, 3, editor_default(), nullptr));
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    QString error;
    // The new model would have one row and the old one has three, so a save that got through would
    // show in both the bytes and the row count.
    QVERIFY(!write_model(path, 1, {row("RW", "10", "a")}, &error, broken));
    QVERIFY2(error.contains(QStringLiteral("Input/output error")), qPrintable(error));
    // Opened again by path instead of reusing the first handle, so the comparison sees the file
    // that the name refers to after the save.
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), old);
    QCOMPARE(int(read_model(path).rows.size()), 3);
}

void TestModbusModel::hand_written_files_read_as_written() {
    QTemporaryDir dir;
    const QString path = model_file_path(dir.path(), QStringLiteral("hand"));
    // The first row has all its cells, the second only a name and the third only a value. The
    // unquoted comma matters: QSettings hands such a value back as a string list, and a plain
    // toString() on that list would lose the text.
    write_raw(path,
              "[General]\nrow=3\nreg0rw=读写\nreg0value=1a\nreg0name=距离, 毫米\n"
              "reg1name=无地址\nreg2value=ZZ\n");
    Model m = read_model(path);
    QVERIFY(m.ok);
    QCOMPARE(int(m.rows.size()), 3);
    QCOMPARE(*m.rows[0].rw, QStringLiteral("读写"));
    QCOMPARE(*m.rows[0].name, QStringLiteral("距离, 毫米"));
    // A missing key gives an unset cell, not an empty text, so the two can be told apart.
    QVERIFY(!m.rows[1].value);
    QVERIFY(!m.rows[1].rw);
    // Reading does not judge the value: ZZ is no hexadecimal number but comes back as it stands.
    // That check belongs to frames::register_number.
    QCOMPARE(*m.rows[2].value, QStringLiteral("ZZ"));

    // Two empty rows write no cells, so the first two rows must come through this save with their
    // raw UTF-8 texts intact while the third is replaced.
    QVERIFY(write_model(path, 3, {Row{}, Row{}, row("只读", "1b", "x")}, nullptr));
    m = read_model(path);
    QCOMPARE(*m.rows[0].rw, QStringLiteral("读写"));
    QCOMPARE(*m.rows[1].name, QStringLiteral("无地址"));
    QCOMPARE(*m.rows[2].value, QStringLiteral("1b"));
}

// Separates a file that cannot be used (ok is false) from a valid model with no rows (ok is true,
// 0 rows). The row key alone decides which it is.
void TestModbusModel::unreadable_row_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("rows");
    QTest::newRow("no row") << QByteArray("[General]\nreg0value=100\n") << false << 0;
    QTest::newRow("not a number") << QByteArray("[General]\nrow=three\n") << false << 0;
    QTest::newRow("negative") << QByteArray("[General]\nrow=-1\n") << false << 0;
    // This number still fits into a 32-bit int, whose largest value is 2147483647, so the
    // conversion succeeds and the count has to be turned down for its size.
    QTest::newRow("absurd") << QByteArray("[General]\nrow=2000000000\n") << false << 0;
    QTest::newRow("zero") << QByteArray("[General]\nrow=0\n") << true << 0;
    // The count alone sets the number of rows; two rows come back although no cell has a key.
    QTest::newRow("rows without keys") << QByteArray("[General]\nrow=2\n") << true << 2;
    // The length is given because the text begins with a zero byte; without it the array would end
    // there and be empty.
    QTest::newRow("not an INI file") << QByteArray("\x00\x01\xff garbage", 12) << false << 0;
}

void TestModbusModel::unreadable_row() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QString path = model_file_path(dir.path(), QStringLiteral("x"));
    write_raw(path, text);
    const Model m = read_model(path);
    QCOMPARE(m.ok, ok);
    QCOMPARE(int(m.rows.size()), rows);
    // A file that does not exist is reported like an unreadable one, through ok.
    QVERIFY(!read_model(model_file_path(dir.path(), QStringLiteral("missing"))).ok);
}

// Files of the model form, sorted; other ".inf" files and folders are left out.
void TestModbusModel::model_list_from_folder() {
    QTemporaryDir dir;
    // The near misses each break one part of the form: no underscores, nothing between them, a
    // wrong ending, or single underscores. They are valid files otherwise, so only the name can
    // exclude them.
    for (const char* name : {"__b__.inf", "__A__.inf", "__名称__.inf", "other.inf", "__.inf",
                             "____.inf", "__c__.inf.bak", "__d__.txt", "_e_.inf"})
        write_raw(dir.filePath(QString::fromUtf8(name)), "[General]\nrow=0\n");
    // The name fits the form, so only a check that the entry is a file keeps it off the list.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("__folder__.inf")));
    // b was written before A, so this order comes from sorting and not from the order of creation.
    QCOMPARE(model_names(dir.path()),
             QStringList({QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("名称")}));
    // A folder that does not exist gives an empty list, the same as a folder without models.
    QCOMPARE(model_names(dir.filePath(QStringLiteral("missing"))), QStringList());
    QCOMPARE(*model_name_of_file(QStringLiteral("__ABC__.inf")), QStringLiteral("ABC"));
    QVERIFY(!model_name_of_file(QStringLiteral("ABC.inf")));
}

void TestModbusModel::register_number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");  // -1: not a register number
    QTest::newRow("100") << "100" << 0x100;
    QTest::newRow("lower case") << "1a" << 0x1A;
    QTest::newRow("upper case") << "FFFF" << 0xFFFF;
    QTest::newRow("zero") << "0" << 0;
    // Hexadecimal 10000 is 65536, one more than a 16-bit register number can hold.
    QTest::newRow("too big") << "10000" << -1;
    QTest::newRow("not hex") << "12G" << -1;
    // QString's own conversion with base 16 accepts a 0x prefix and skips leading blanks, so this
    // row and the next need a stricter check than a successful conversion.
    QTest::newRow("prefix") << "0x10" << -1;
    QTest::newRow("space") << " 10" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("minus") << "-1" << -1;
}

void TestModbusModel::register_number() {
    QFETCH(QString, text);
    QFETCH(int, number);
    const std::optional<std::uint16_t> n = frames::register_number(text);
    // The number is widened to int so that -1 can stand for no result; it lies outside 0 to 65535
    // and cannot be mistaken for a register.
    QCOMPARE(n ? int(*n) : -1, number);
}

void TestModbusModel::names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("check");  // NameCheck
    // The enum values travel through the table as int, which Qt Test can store and print without
    // registering a type.
    const int ok = int(NameCheck::Ok), empty = int(NameCheck::Empty), bad = int(NameCheck::Invalid);
    QTest::newRow("plain") << "ABC" << ok;
    QTest::newRow("Chinese and spaces inside") << "超声 A02" << ok;
    QTest::newRow("dots inside") << "v1.2" << ok;
    QTest::newRow("empty") << "" << empty;
    QTest::newRow("parent") << ".." << bad;
    QTest::newRow("climbs out") << "../../etc/x" << bad;
    QTest::newRow("double dot inside") << "a..b" << bad;
    QTest::newRow("slash") << "a/b" << bad;
    QTest::newRow("absolute") << "/tmp/x" << bad;
    QTest::newRow("backslash") << "a\\b" << bad;
    QTest::newRow("tab") << "a\tb" << bad;
    QTest::newRow("newline") << "a\nb" << bad;
    // The zero character is added as a QChar, because a string literal that starts with it would
    // be taken as empty and land in the other category.
    QTest::newRow("NUL") << QString(QChar(0)) + "a" << bad;
    QTest::newRow("colon") << "a:b" << bad;
    QTest::newRow("star") << "a*" << bad;
    // The file name adds eight characters to the model name: two underscores on each side and
    // ".inf". 250 + 8 = 258 exceeds the 255 bytes that common Linux file systems allow, while 247
    // + 8 = 255 in the next row just fits.
    QTest::newRow("too long") << QString(250, QLatin1Char('x')) << bad;
    QTest::newRow("longest") << QString(247, QLatin1Char('x')) << ok;
}

void TestModbusModel::names() {
    QFETCH(QString, name);
    QFETCH(int, check);
    QCOMPARE(int(check_model_name(name)), check);
}

// SA_SAMPLE_MODELS_DIR has to be defined by the build as a string literal naming the folder with
// the shipped models.
QString sample_model(const char* file) {
    return QString::fromUtf8(SA_SAMPLE_MODELS_DIR) + QLatin1Char('/') + QString::fromUtf8(file);
}

// The shipped models read by the register page's reader and polled by its poller against the
// simulated sensor: every register answers with a value, none with an exception. A02 against
// the sensor as the demo starts it (its built-in registers); the RS-485 model against a sensor
// started with that file, as the README shows.
void TestModbusModel::sample_models_answer_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("sensor_reads_the_file");
    QTest::addColumn<int>("rows");
    QTest::newRow("A02, the demo's sensor") << sample_model("__A02__.inf") << false << 7;
    QTest::newRow("A05-RS485, sensor-sim --model")
        << sample_model("__A05-RS485__.inf") << true << 12;
}

// Each round trip goes from the poller's command through the simulated sensor and back into the
// poller, whose reply names the row it filled. At the end each row of the model must have been
// filled at least once.
void TestModbusModel::sample_models_answer() {
    QFETCH(QString, file);
    QFETCH(bool, sensor_reads_the_file);
    QFETCH(int, rows);
    const Model model = read_model(file);
    QVERIFY(model.ok);
    QCOMPARE(int(model.rows.size()), rows);
    std::vector<sim::SimRegister> registers = sim::default_registers(1, 9600);
    if (sensor_reads_the_file) {
        QString error;
        QVERIFY2(sim::load_model_file(file, &registers, &error), qPrintable(error));
    }
    sim::ModbusSlave sensor;
    sensor.set_registers(registers);
    ModbusPoller poller;
    std::vector<ModbusPoller::PollEntry> entries;
    for (const Row& r : model.rows) {
        // The three cells are dereferenced below, so a shipped row with a gap has to stop the test
        // here.
        QVERIFY(r.value && r.name && r.rw);
        QVERIFY2(frames::register_number(*r.value), qPrintable(*r.value));
        QVERIFY(!r.name->isEmpty());
        // Entries keep the order of the model's rows, so the row index in a reply also indexes
        // answered and model.rows.
        entries.push_back({r.value, *r.rw});
    }
    poller.set_polling_list(entries);
    std::vector<bool> answered(entries.size(), false);
    // Gives a fixed reading for the two measured registers and none for the others. The return
    // type is spelled out because 1500 and std::nullopt would not deduce to one type.
    const auto live = [](std::uint16_t reg) -> std::optional<std::uint16_t> {
        if (reg == sim::kRegProcessed || reg == sim::kRegRealtime)
            return 1500;
        return std::nullopt;
    };
    // Runs one step more than there are rows, 8 for 7 rows and 13 for 12. A reply marks one row,
    // so a single step without a command can be spared and a second one would leave a row
    // unanswered.
    for (int cycle = 0; cycle <= rows; ++cycle) {
        const ModbusPoller::Command command = poller.cmd_step(1);
        if (command.frame.isEmpty())
            continue;
        const QByteArray reply = sensor.answer(command.frame, 1, false, live);
        const ModbusPoller::ReplyEffect effect = poller.reply_step(reply, 1);
        QVERIFY2(effect.cell, qPrintable(QStringLiteral("no value for %1: %2")
                                             .arg(QString::fromLatin1(command.frame.toHex(' ')),
                                                  QString::fromLatin1(reply.toHex(' ')))));
        answered[static_cast<std::size_t>(effect.cell->row)] = true;
    }
    // The check in the loop catches a bad reply; this one catches a row that was never asked for,
    // and names it.
    for (std::size_t i = 0; i < answered.size(); ++i)
        QVERIFY2(answered[i], qPrintable(*model.rows[i].name));
}

// Placed into an empty or missing folder; never into one that holds a model, and never over a
// file.
void TestModbusModel::sample_models_only_into_a_folder_without_models() {
    QTemporaryDir dir;
    const QString from = QString::fromUtf8(SA_SAMPLE_MODELS_DIR);
    const QString setup = dir.filePath(QStringLiteral("setup"));
    QStringList placed;
    QString error;
    QVERIFY2(place_sample_models(from, setup, &placed, &error), qPrintable(error));
    // The placed names come in the same sorted order as model_names gives, which lets the next
    // line compare the two lists directly.
    QCOMPARE(placed, QStringList({QStringLiteral("A02"), QStringLiteral("A05-RS485")}));
    QCOMPARE(model_names(setup), placed);
    QFile shipped(sample_model("__A02__.inf"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QFile copy(model_file_path(setup, QStringLiteral("A02")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), shipped.readAll());

    // The user's own model, and a changed sample: nothing is added or written over.
    QVERIFY(QFile::remove(model_file_path(setup, QStringLiteral("A05-RS485"))));
    // With A05-RS485 deleted and A02 changed, this one model must be enough to keep the deleted
    // sample from returning.
    write_raw(model_file_path(setup, QStringLiteral("A02")), "[General]\nrow=0\n");
    placed.clear();
    // Placing nothing because a model is already there counts as success; false is kept for a real
    // failure such as the one below.
    QVERIFY(place_sample_models(from, setup, &placed, &error));
    QCOMPARE(placed, QStringList());
    QCOMPARE(model_names(setup), QStringList({QStringLiteral("A02")}));
    QFile kept(model_file_path(setup, QStringLiteral("A02")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("[General]\nrow=0\n"));

    // A folder that cannot be made: the reason, nothing placed.
    write_raw(dir.filePath(QStringLiteral("file")), "x");
    // A plain file stands where the path needs a folder, so creating setup fails whatever rights
    // the test runs with.
    QVERIFY(!place_sample_models(from, dir.filePath(QStringLiteral("file/setup")), &placed,
                                 &error));
    QVERIFY(error.contains(QStringLiteral("file/setup")));
}

// Starts a QCoreApplication without a GUI, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestModbusModel)
#include "tst_pure_modbus_model.moc"
