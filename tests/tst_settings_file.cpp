// The remembered settings: what closing the window writes to config.ini, what the next start
// makes of it, and that a missing, broken or unwritable file never stops the program.
#include <fcntl.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <cerrno>

#include "app/settings_file.h"
#include "app/shell.h"
#include "support/app_fixture.h"

#include <unistd.h>

namespace {

// With no names the helper returns before creating the setup folder, so a test without models
// starts in a folder that has none. The paths are relative and resolve in the fixture's working
// folder. The name A1 becomes setup/__A1__.inf.
void add_models(const QStringList& names) {
    if (names.isEmpty())
        return;
    QDir().mkpath(QStringLiteral("setup"));
    for (const QString& name : names) {
        QFile f(QStringLiteral("setup/__%1__.inf").arg(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\ncol=3\nrow=0\n");
    }
}

// A program that has not started yet: config.ini can be put in its working folder first.
// The model files, if any, are there before the program lists them.
AppFixture::Options not_started(const QStringList& models = {}) {
    AppFixture::Options o;
    o.start = false;
    // The models are captured by copy because the fixture calls this function after not_started
    // has returned, when a reference to the parameter would dangle.
    o.tweak = [models](AppEnvironment&) { add_models(models); };
    return o;
}

// The bytes go to the file exactly as given, with no INI escaping, so a test can also place
// malformed content. Truncate drops an earlier file. The file is closed on return, so the content
// is on disk before start_application reads it.
void write_config(const QByteArray& text) {
    QFile f(QStringLiteral("config.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell the two apart has to check for existence itself.
QByteArray read_config() {
    QFile f(QStringLiteral("config.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Closes the window the way the user does, which writes the settings.
void close_window(AppFixture& app) {
    app.ui().show();
    // A true result means the window accepted the close. Callers open config.ini straight
    // afterwards, so the save has to be finished by the time close() returns.
    QVERIFY(app.ui().close());
}

// The distance protocol dialog's boxes that config.ini keeps.
QComboBox* protocol_box(AppFixture& app) {
    return app.find<QComboBox>(QStringLiteral("protocolBox"));
}
QCheckBox* trigger_box(AppFixture& app) {
    return app.find<QCheckBox>(QStringLiteral("triggerBox"));
}

}  // namespace

// Most tests follow one order: build a fixture that has not started, write config.ini, call
// start_application, then look at the controls. The file has to be written after the fixture
// exists, because the fixture sets the working folder, and before the start, because that is when
// the settings are read. Tests that need no prepared file use a plain AppFixture, which starts the
// program itself. What a save produced is read back from disk through a separate QSettings or
// read_config.
class TstSettingsFile : public QObject {
    Q_OBJECT
  private slots:
    // Qt needs this explicit registration when compiled resources sit in a static library, where
    // the linker may drop their automatic initialiser. Running it here puts it ahead of every
    // test.
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void every_key_round_trips();
    void english_round_trip();
    void conditional_keys_keep_the_stored_values_data();
    void conditional_keys_keep_the_stored_values();
    void no_file_starts_with_the_defaults();
    void stored_page_data();
    void stored_page();
    void boolean_rules_data();
    void boolean_rules();
    void unusable_values_are_ignored_one_by_one();
    void broken_file_still_starts_data();
    void broken_file_still_starts();
    void unwritable_folder_exits_cleanly_data();
    void unwritable_folder_exits_cleanly();
    void file_written_elsewhere_loads();
};

// Everything the user set on every page comes back at the next start, in a new program
// reading the same folder.
void TstSettingsFile::every_key_round_trips() {
    // The text gathers what a save could change: tags and an entity that must stay plain text, a
    // line break, non-ASCII letters, and the comma, semicolon, equals sign, hash and brackets that
    // have a meaning in INI syntax.
    const QString send_text =
        QStringLiteral("<a href=\"x\">发送 &amp; 测试</a>\n第二行 ,; = # [x]");
    QByteArray carried;  // config.ini, carried to the next program's folder
    {
        AppFixture app(not_started({QStringLiteral("A1"), QStringLiteral("B2")}));
        start_application(app.ctx());
        WindowControls& ui = app.ui();
        // Many of the values set below differ from those in no_file_starts_with_the_defaults, for
        // example page 3 against 4, address 17 against 1 and timeout 250 against 500. A key that
        // is not saved or not restored therefore shows up as its default in the second program.
        ui.pageTabs->setCurrentIndex(3);
        ui.baudRateBox->setCurrentText(QStringLiteral("115200"));
        ui.singleWireBox->setChecked(true);
        protocol_box(app)->setCurrentIndex(3);  // QXV
        trigger_box(app)->setChecked(true);
        app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->setText(QStringLiteral("17"));
        app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->setText(QStringLiteral("250"));
        // An unusable stored name leaves this box at index 0, so the second model is chosen to
        // tell a restored name from an ignored one.
        app.find<QComboBox>(QStringLiteral("modelBox"))->setCurrentIndex(1);  // B2
        app.find<QCheckBox>("hexDisplayBox")->setChecked(true);
        app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
        app.find<QCheckBox>("hexSendBox")->setChecked(true);
        app.find<QLineEdit>("sendPeriodEdit")->setText(QStringLiteral("1500"));
        app.find<QCheckBox>("appendChecksumBox")->setChecked(true);
        app.find<QComboBox>("checksumKindBox")->setCurrentText(QStringLiteral("ModbusCRC16"));
        app.find<QTextEdit>("sendEdit")->setPlainText(send_text);
        app.find<QLineEdit>("downloadAddressEdit")->setText(QStringLiteral("12"));
        app.find<QComboBox>("packetLengthBox")->setCurrentText(QStringLiteral("256"));
        // click() emits clicked as well as toggled, as a user's click does, while setChecked()
        // would emit toggled alone.
        app.find<QCheckBox>("speedControlBox")->click();  // speed change on, slider enabled
        app.find<QSlider>("speedSlider")->setValue(2);
        app.find<QRadioButton>("resumeRadio")->setChecked(true);
        app.find<QLineEdit>("firmwarePathEdit")->setText(QStringLiteral("/opt/fw/image.bin"));
        app.find<QLineEdit>("expectedReplyEdit")->setText(QStringLiteral("AA BB"));
        close_window(app);
        // The file holds what the table says, as text.
        QSettings s(QStringLiteral("config.ini"), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("tab_num")).toString(), QStringLiteral("3"));
        // The protocol is kept under its Chinese name and not as index 3. That name is what a
        // later start looks up; unusable_values_are_ignored_one_by_one shows that the English name
        // selects nothing.
        QCOMPARE(s.value(QStringLiteral("proctol")).toString(), QStringLiteral("QXV协议"));
        QCOMPARE(s.value(QStringLiteral("singlewire")).toString(), QStringLiteral("true"));
        QCOMPARE(s.value(QStringLiteral("language_set")).toString(), QStringLiteral("false"));
        QCOMPARE(s.value(QStringLiteral("ajust_download_speed")).toString(), QStringLiteral("2"));
        // 23 keys of the shell and the pages, 5 of the sensor search.
        QCOMPARE(s.allKeys().size(), 28);
        // Written atomically: nothing else is left in the folder.
        QCOMPARE(QDir().entryList({QStringLiteral("config.ini*")}, QDir::Files),
                 QStringList{QStringLiteral("config.ini")});
        // read_config uses a relative name, so the bytes are taken while the first program's
        // folder is still the working folder. The next fixture brings a folder of its own.
        carried = read_config();
    }
    // The same two model files have to exist here too. Without a file for B2 the stored name could
    // not be selected and the box would stay at its first entry.
    AppFixture app(not_started({QStringLiteral("A1"), QStringLiteral("B2")}));
    write_config(carried);
    start_application(app.ctx());
    WindowControls& ui = app.ui();
    const DistanceProtocolDialog& d = app.ctx().page<DistancePage>()->protocol_dialog();
    QCOMPARE(ui.pageTabs->currentIndex(), 3);
    // The window records the current page apart from the tab widget, and the restore must bring
    // both to 3.
    QCOMPARE(ui.current_tab.get(), 3);
    QCOMPARE(ui.baudRateBox->currentText(), QStringLiteral("115200"));
    QVERIFY(ui.singleWireBox->isChecked());
    QCOMPARE(app.ctx().single_wire.get(), true);
    QCOMPARE(protocol_box(app)->currentIndex(), 3);
    // The box's index, the confirmed entry and the applied mode are separate pieces of state.
    // Checking the box alone would miss a start that shows QXV while another protocol is still in
    // use.
    QCOMPARE(d.confirmed_entry, 3);
    QCOMPARE(d.applied_mode(), DistanceMode::Qxv);  // the apply step took the QXV protocol
    QVERIFY(trigger_box(app)->isChecked());
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->text(), QStringLiteral("17"));
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->text(), QStringLiteral("250"));
    QCOMPARE(app.find<QComboBox>(QStringLiteral("modelBox"))->currentText(), QStringLiteral("B2"));
    QVERIFY(app.find<QCheckBox>("hexDisplayBox")->isChecked());
    QVERIFY(app.find<QCheckBox>("terminalCaptureBox")->isChecked());
    // Restoring the tick must also have its effect: one capture name exists now, while a start
    // with the defaults has none.
    QCOMPARE(app.ctx().traffic_log.capture_names(QStringLiteral("com_"))->size(),
             1);  // one capture file name
    QVERIFY(app.find<QCheckBox>("hexSendBox")->isChecked());
    QCOMPARE(app.find<QLineEdit>("sendPeriodEdit")->text(), QStringLiteral("1500"));
    QVERIFY(app.find<QCheckBox>("appendChecksumBox")->isChecked());
    QCOMPARE(app.find<QComboBox>("checksumKindBox")->currentText(), QStringLiteral("ModbusCRC16"));
    QCOMPARE(app.find<QTextEdit>("sendEdit")->toPlainText(), send_text);
    QCOMPARE(app.find<QLineEdit>("downloadAddressEdit")->text(), QStringLiteral("12"));
    QCOMPARE(app.find<QComboBox>("packetLengthBox")->currentText(), QStringLiteral("256"));
    QVERIFY(app.find<QCheckBox>("speedControlBox")->isChecked());
    // The slider is usable because the stored speed change box came back ticked; its value of 2 is
    // restored from a key of its own.
    QVERIFY(app.find<QSlider>("speedSlider")->isEnabled());
    QCOMPARE(app.find<QSlider>("speedSlider")->value(), 2);
    QVERIFY(app.find<QRadioButton>("resumeRadio")->isChecked());
    // The stored path /opt/fw/image.bin returns as its folder, /opt/fw, and the path field stays
    // empty. A later close thus finds an empty field and must keep the stored path, which
    // conditional_keys_keep_the_stored_values checks.
    QCOMPARE(app.ctx().page<UpgradePage>()->firmware_folder(), QStringLiteral("/opt/fw"));
    QCOMPARE(app.find<QLineEdit>("firmwarePathEdit")->text(), QString());
    QCOMPARE(app.find<QLineEdit>("expectedReplyEdit")->text(), QStringLiteral("AA BB"));
    QVERIFY(ui.chineseRadio->isChecked());
    QCOMPARE(language_number(ui.language_mode), 0);
}

void TstSettingsFile::english_round_trip() {
    QByteArray carried;
    {
        AppFixture app;
        // A real mouse click runs the same language switch as a user's choice, so the saved key
        // comes from the normal path.
        QTest::mouseClick(app.ui().englishRadio, Qt::LeftButton);
        close_window(app);
        QCOMPARE(QSettings(QStringLiteral("config.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("language_set"))
                     .toString(),
                 QStringLiteral("true"));
        carried = read_config();
    }
    AppFixture app(not_started());
    write_config(carried);
    start_application(app.ctx());
    WindowControls& ui = app.ui();
    // This program never has its radio clicked, so the English texts checked below can come from
    // nothing but the stored language_set=true. They sample the window and several pages, since a
    // start that translated just the top bar would pass a check of the title alone.
    QVERIFY(ui.englishRadio->isChecked());
    QCOMPARE(language_number(ui.language_mode), 1);
    QCOMPARE(ui.windowTitle(), QStringLiteral("QXV Sensor Assistant V1.0.3.4 64bit"));
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("Open Port"));
    QCOMPARE(app.find<QPushButton>("downloadButton")->text(), QStringLiteral("program"));
    QCOMPARE(app.find<QLabel>("frequencyStatusLabel")->text(), QStringLiteral("State:"));
    QCOMPARE(protocol_box(app)->itemText(0), QStringLiteral("Uart Auto"));
    // The start-up pass ran once; the radio handler did not run on top of it.
    QCOMPARE(app.find<QPushButton>("setThresholdButton")->text(), QStringLiteral("Set"));
}

// The add entry is 添加型号 in Chinese and Add Model in English. The close has to recognise it in both
// languages, or its label would be saved over the stored model name.
void TstSettingsFile::conditional_keys_keep_the_stored_values_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("add entry in Chinese") << false;
    QTest::newRow("add entry in English") << true;
}

// The model box on its add entry and an empty firmware field leave the stored model and
// firmware path in the file.
void TstSettingsFile::conditional_keys_keep_the_stored_values() {
    QFETCH(bool, english);
    AppFixture app(not_started());
    // No model file called OLD exists, so the box cannot select it and stays on the add entry,
    // which is the state the test needs.
    write_config("[General]\nopenfile_name=OLD\nfileware_path=/srv/fw/old.bin\n");
    start_application(app.ctx());
    QCOMPARE(app.ctx().page<UpgradePage>()->firmware_folder(), QStringLiteral("/srv/fw"));
    if (english)
        QTest::mouseClick(app.ui().englishRadio, Qt::LeftButton);
    QComboBox* models = app.find<QComboBox>(QStringLiteral("modelBox"));
    QCOMPARE(models->count(), 1);  // only the add entry: no model files
    QCOMPARE(models->currentText(),
             english ? QStringLiteral("Add Model") : QStringLiteral("添加型号"));
    close_window(app);
    QSettings s(QStringLiteral("config.ini"), QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("openfile_name")).toString(), QStringLiteral("OLD"));
    QCOMPARE(s.value(QStringLiteral("fileware_path")).toString(),
             QStringLiteral("/srv/fw/old.bin"));
    // The file had no language_set before, so finding it proves that the close did write the file.
    // Without this check, OLD and the old path would also survive a save that never happened.
    QCOMPARE(s.value(QStringLiteral("language_set")).toString(),
             english ? QStringLiteral("true") : QStringLiteral("false"));
}

void TstSettingsFile::no_file_starts_with_the_defaults() {
    AppFixture app;
    WindowControls& ui = app.ui();
    QCOMPARE(ui.pageTabs->currentIndex(), 4);
    QCOMPARE(ui.baudRateBox->currentText(), QStringLiteral("9600"));
    QVERIFY(ui.chineseRadio->isChecked());
    QVERIFY(!ui.englishRadio->isChecked());
    QCOMPARE(language_number(ui.language_mode), 0);
    // The page at index 6 exists but is hidden, which is why the tests allow 0 to 5 as the current
    // page.
    QVERIFY(!ui.pageTabs->isTabVisible(6));
    QCOMPARE(app.ctx().page<UpgradePage>()->firmware_folder(), QString());
    QCOMPARE(app.find<QLineEdit>("downloadAddressEdit")->text(), QStringLiteral("255"));
    QCOMPARE(app.find<QComboBox>("packetLengthBox")->currentText(), QStringLiteral("1024"));
    QVERIFY(!app.find<QCheckBox>("speedControlBox")->isChecked());
    QVERIFY(!app.find<QRadioButton>("resumeRadio")->isChecked());
    QVERIFY(!ui.singleWireBox->isChecked());
    QVERIFY(!app.find<QCheckBox>("terminalCaptureBox")->isChecked());
    QCOMPARE(app.ctx().traffic_log.capture_names(QStringLiteral("com_"))->size(), 0);
    QCOMPARE(protocol_box(app)->currentIndex(), 0);
    QVERIFY(!trigger_box(app)->isChecked());
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->text(), QStringLiteral("1"));
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->text(), QStringLiteral("500"));
    QCOMPARE(app.find<QTextEdit>("sendEdit")->toPlainText(), QString());
    // A missing file is the normal first start and is not reported, unlike a file that exists but
    // cannot be read.
    QVERIFY(app.console().filter(QStringLiteral("config.ini")).isEmpty());
}

// Values from 0 to 5 name a page, and 6 is accepted as another number for page 5. The other rows
// fall back to the default page 4: 2.5 is not cut to 2, and an empty value is not taken as 0.
void TstSettingsFile::stored_page_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("page");
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("5") << QByteArray("5") << 5;
    QTest::newRow("6 is the waveform page") << QByteArray("6") << 5;
    QTest::newRow("7 ignored") << QByteArray("7") << 4;
    QTest::newRow("-1 ignored") << QByteArray("-1") << 4;
    QTest::newRow("not a number") << QByteArray("two") << 4;
    QTest::newRow("not whole") << QByteArray("2.5") << 4;
    QTest::newRow("empty") << QByteArray("") << 4;
}

void TstSettingsFile::stored_page() {
    QFETCH(QByteArray, value);
    QFETCH(int, page);
    AppFixture app(not_started());
    write_config("[General]\ntab_num=" + value + "\n");
    start_application(app.ctx());
    QCOMPARE(app.ui().pageTabs->currentIndex(), page);
    QCOMPARE(app.ui().current_tab.get(), page);
    // A stored 6 must open page 5 without making the hidden tab visible.
    QVERIFY(!app.ui().pageTabs->isTabVisible(6));
}

// The two rules differ for anything other than the exact words. With 1, for example, single wire
// stays off while the hexadecimal boxes are ticked. An empty value also ticks the lenient boxes,
// although with no key at all boxes such as speed control and capture stay unticked.
void TstSettingsFile::boolean_rules_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("strict");   // singlewire and language_set: only "true"
    QTest::addColumn<bool>("lenient");  // the other boxes: all but "false"
    QTest::newRow("true") << QByteArray("true") << true << true;
    QTest::newRow("false") << QByteArray("false") << false << false;
    QTest::newRow("True") << QByteArray("True") << false << true;
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("empty") << QByteArray("") << false << true;
}

void TstSettingsFile::boolean_rules() {
    QFETCH(QByteArray, value);
    QFETCH(bool, strict);
    QFETCH(bool, lenient);
    AppFixture app(not_started());
    // One value goes to nine keys, so a single start covers both rules: the first two keys are
    // strict, the other seven lenient.
    QByteArray text = "[General]\n";
    for (const char* key :
         {"singlewire", "language_set", "ajust_speed_sw", "continue_download", "HEX_rxcheckBox",
          "tab3_save_checkBox", "HEX_txcheckBox", "verity_checkBox", "trip_sta"})
        text += QByteArray(key) + "=" + value + "\n";
    write_config(text);
    start_application(app.ctx());
    WindowControls& ui = app.ui();
    QCOMPARE(ui.singleWireBox->isChecked(), strict);
    QCOMPARE(ui.englishRadio->isChecked(), strict);
    QCOMPARE(ui.chineseRadio->isChecked(), !strict);
    QCOMPARE(language_number(ui.language_mode), strict ? 1 : 0);
    QCOMPARE(app.find<QCheckBox>("speedControlBox")->isChecked(), lenient);
    // The slider has no key for its enabled state; it has to follow the speed control box.
    QCOMPARE(app.find<QSlider>("speedSlider")->isEnabled(), lenient);
    QCOMPARE(app.find<QRadioButton>("resumeRadio")->isChecked(), lenient);
    QCOMPARE(app.find<QCheckBox>("hexDisplayBox")->isChecked(), lenient);
    QCOMPARE(app.find<QCheckBox>("terminalCaptureBox")->isChecked(), lenient);
    QCOMPARE(app.find<QCheckBox>("hexSendBox")->isChecked(), lenient);
    QCOMPARE(app.find<QCheckBox>("appendChecksumBox")->isChecked(), lenient);
    QCOMPARE(trigger_box(app)->isChecked(), lenient);
}

// Each key that cannot be used is skipped; the others still apply.
void TstSettingsFile::unusable_values_are_ignored_one_by_one() {
    // Two usable keys, timming_tx and rev_cmd_cal, stand among nine unusable ones. Their values
    // must arrive even though the lines before them were refused, so one bad key may not end the
    // reading. The download address is 10000 digits long, far beyond any integer type, and must be
    // refused without wrapping round to some number in range.
    AppFixture app(not_started());
    write_config(
        "[General]\n"
        "ajust_download_speed=fast\n"
        "proctol=QXV Protocol\n"
        "Baudrate=12345\n"
        "download_pake_len=2048\n"
        "verity_comboBox=CRC32\n"
        "modbus_adr=300\n"
        "modbus_period=abc\n"
        "openfile_name=NOPE\n"
        "timming_tx=700\n"
        "rev_cmd_cal=11 22\n"
        "download_addr=" +
        QByteArray(10000, '7') + "\n");
    start_application(app.ctx());
    WindowControls& ui = app.ui();
    QCOMPARE(app.find<QSlider>("speedSlider")->value(), 0);
    QCOMPARE(protocol_box(app)->currentIndex(), 0);  // English name selects nothing
    QCOMPARE(ui.baudRateBox->currentText(), QStringLiteral("9600"));
    QCOMPARE(app.find<QComboBox>("packetLengthBox")->currentText(), QStringLiteral("1024"));
    QCOMPARE(app.find<QComboBox>("checksumKindBox")->currentText(), QStringLiteral("ADD8"));
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->text(),
             QStringLiteral("1"));  // beyond the address range
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->text(), QStringLiteral("500"));
    QCOMPARE(app.find<QComboBox>(QStringLiteral("modelBox"))->currentIndex(), 0);
    // 700 and 11 22 are the usable values from the middle of the file.
    QCOMPARE(app.find<QLineEdit>("sendPeriodEdit")->text(), QStringLiteral("700"));
    QCOMPARE(app.find<QLineEdit>("expectedReplyEdit")->text(), QStringLiteral("11 22"));
    // An address the download would refuse, however long, leaves the form's address.
    QCOMPARE(app.find<QLineEdit>("downloadAddressEdit")->text(), QStringLiteral("255"));
}

void TstSettingsFile::broken_file_still_starts_data() {
    // A row with an empty second column has its content written as config.ini. The other two name
    // a special state of the file, which the test sets up itself.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("how");
    // The length 13 is passed explicitly because the content begins with a zero byte; without it
    // QByteArray would stop there and the row would test an empty file.
    QTest::newRow("binary garbage")
        << QByteArray("\x00\xff\xfe[[[=\x01\n==\n\x80", 13) << QString();
    QTest::newRow("no section, stray brackets")
        << QByteArray("tab_num=1\n[\n]]]\nBaudrate=4800\n") << QString();
    QTest::newRow("a folder in its place") << QByteArray() << QStringLiteral("folder");
    QTest::newRow("no read permission")
        << QByteArray("[General]\ntab_num=1\n") << QStringLiteral("unreadable");
}

void TstSettingsFile::broken_file_still_starts() {
    QFETCH(QByteArray, content);
    QFETCH(QString, how);
    // The superuser can read a file whatever its permission bits say, so the unreadable state
    // cannot be produced for that user.
    if (how == QLatin1String("unreadable") && ::geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    AppFixture app(not_started());
    if (how == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(QStringLiteral("config.ini")));
    } else {
        write_config(content);
        if (how == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(QStringLiteral("config.ini"), QFileDevice::WriteOwner));
    }
    start_application(app.ctx());
    WindowControls& ui = app.ui();
    QVERIFY(!ui.pageTabs->isTabVisible(6));
    // For malformed content the exact page is left open, since a parser may still pick up a key
    // such as tab_num=1. The page merely has to be a visible one.
    QVERIFY(ui.pageTabs->currentIndex() >= 0 && ui.pageTabs->currentIndex() <= 5);
    QVERIFY(ui.windowTitle().endsWith(QStringLiteral(" V1.0.3.4 64bit")));
    // When nothing can be read the result is exact: the default page and one console line. The
    // count is taken before the window closes, because a failed save adds a line of its own, as it
    // would with a folder in the file's place.
    if (!how.isEmpty()) {
        QCOMPARE(ui.pageTabs->currentIndex(), 4);
        QCOMPARE(app.console().filter(QStringLiteral("config.ini")).size(), 1);
    }
    // The owner's access returns first, so the close below meets an ordinary file again.
    if (how == QLatin1String("unreadable"))
        QFile::setPermissions(QStringLiteral("config.ini"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    close_window(app);  // and it closes
    QVERIFY(!ui.isVisible());
}

void TstSettingsFile::unwritable_folder_exits_cleanly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("working folder removed") << QStringLiteral("removed");
    QTest::newRow("a folder in the file's place") << QStringLiteral("folder");
    QTest::newRow("working folder read-only") << QStringLiteral("read-only");
}

// Closing where config.ini cannot be written reports it once on the console and still
// closes; nothing half-written is left behind.
void TstSettingsFile::unwritable_folder_exits_cleanly() {
    QFETCH(QString, how);
    // The superuser is not stopped by the folder's permissions: for it the folder refuses
    // every change through the save's calls, as it would for a user.
    struct ReadOnlyFolder : whole_file::FileCalls {
        // Creating a file needs write permission on its folder, so calls with O_CREAT fail the way
        // the system would fail them, with -1 and EACCES. Opening an existing file does not change
        // the folder and goes on to the real call.
        int open(const QByteArray& path, int flags, mode_t mode) const override {
            if (flags & O_CREAT) {
                errno = EACCES;
                return -1;
            }
            return FileCalls::open(path, flags, mode);
        }
        // A rename changes the folder's entries as well, so it is refused too; otherwise
        // config.ini could still be replaced.
        int rename(const QByteArray&, const QByteArray&) const override {
            errno = EACCES;
            return -1;
        }
    } read_only;
    AppFixture::Options options;
    // An ordinary user meets the real permissions set further down, so the substitute is installed
    // for the superuser alone. The environment keeps a pointer to read_only, which must outlive
    // the program; it does, being declared before app and so destroyed after it.
    if (how == QLatin1String("read-only") && ::geteuid() == 0)
        options.tweak = [&read_only](AppEnvironment& e) { e.file_calls = &read_only; };
    AppFixture app(options);
    // The choice of page 1 gives the save something new to write. If it got through in the
    // read-only case, the file would say 1 instead of the 2 checked at the end.
    app.ui().pageTabs->setCurrentIndex(1);
    if (how == QLatin1String("removed")) {
        QVERIFY(QDir(app.dir()).removeRecursively());
    } else if (how == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(QStringLiteral("config.ini")));
    } else {
        // The file has to be written before the folder loses its write permission, as creating it
        // afterwards would fail.
        write_config("[General]\ntab_num=2\n");
        QVERIFY(QFile::setPermissions(QStringLiteral("."),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    close_window(app);
    QVERIFY(!app.ui().isVisible());
    QCOMPARE(app.console().filter(QStringLiteral("config.ini")).size(), 1);
    if (how == QLatin1String("folder")) {
        // The folder is still there and no file lies beside it, so a temporary file made by the
        // failed save must have been removed.
        QVERIFY(QFileInfo(QStringLiteral("config.ini")).isDir());
        QCOMPARE(QDir().entryList(QDir::Files), QStringList());
    }
    if (how == QLatin1String("read-only")) {
        // Write permission returns before the last check, so that the folder's contents can be
        // deleted again even if that check fails.
        QFile::setPermissions(QStringLiteral("."), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        QCOMPARE(read_config(), QByteArray("[General]\ntab_num=2\n"));
    }
}

// A file in Qt's INI form with escaped Chinese and quoted text, as another copy writes it.
void TstSettingsFile::file_written_elsewhere_loads() {
    AppFixture app(not_started());
    // Each doubled backslash puts one into the file, where \x4e00 is the INI escape for a single
    // character; the five escapes give the protocol's name. The quotes around tx_edit keep its
    // comma as text, since QSettings reads an unquoted comma as a list separator.
    write_config(
        "[General]\n"
        "proctol=\\x4e00\\x62d6\\x56db\\x81ea\\x52a8\n"  // 一拖四自动
        "tx_edit=\"a, b <c>\"\n"
        "Baudrate=19200\n"
        "tab_num=0\n");
    start_application(app.ctx());
    QCOMPARE(protocol_box(app)->currentIndex(), 4);
    QCOMPARE(app.ctx().page<DistancePage>()->protocol_dialog().applied_mode(),
             DistanceMode::FourAutomatic);
    // The window is never shown in this test, so isVisible() would be false for any control.
    // isVisibleTo() asks whether the fourth display would appear together with the window, which
    // the four-sensor mode requires.
    QVERIFY(
        app.find<QLCDNumber>(QStringLiteral("distanceDisplay4"))->isVisibleTo(&app.ui().window));
    QCOMPARE(app.find<QTextEdit>("sendEdit")->toPlainText(), QStringLiteral("a, b <c>"));
    QCOMPARE(app.ui().baudRateBox->currentText(), QStringLiteral("19200"));
    QCOMPARE(app.ui().pageTabs->currentIndex(), 0);
}

// This supplies main() with a QApplication, which widgets need, and runs the private slots in
// order. The moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TstSettingsFile)
#include "tst_settings_file.moc"
