// The bilingual text tables, and a scan of the program's sources for text keys that the
// table does not hold (a missing key would otherwise only show as a wrong caption at run time).
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "pages/texts.h"

using namespace texts;

namespace {

// Pins the contents of the two-language text table and of three status-code tables, then searches
// the program's sources for lookups that would miss. The fixed-row tests come in pairs: a _data
// slot fills rows, and the slot of the same name runs once per row, comparing exact strings,
// blanks and colon widths included. literal_keys turns source text into KeyUse records. One test
// proves that scanner on a small sample, and the last test runs it over the folders below
// source_root and looks up what it finds with has_key. The tests share no state, so they do not
// depend on each other's order.
struct KeyUse {
    QString key;
    // Counted from 1, as editors do, so that a report can be followed to its place.
    int line = 0;
};

// Every literal first argument of text_for, written either as
// text_for(QStringLiteral("key"), language) or as text_for("key", language).
QList<KeyUse> literal_keys(const QString& source) {
    // Built once and reused for each file. The word boundary still lets a qualified
    // texts::text_for match, and the \s* parts let a call run over several lines. The literal
    // itself must end on the line where it began, and an escaped quote inside it does not end it.
    static const QRegularExpression call(QStringLiteral(
        R"re(\btext_for\s*\(\s*(?:QStringLiteral\s*\(\s*)?"((?:[^"\\\n]|\\.)*)")re"));
    QList<KeyUse> uses;
    auto it = call.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString key = m.captured(1);
        key.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        key.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        uses.append({key, source.left(m.capturedStart()).count(QLatin1Char('\n')) + 1});
    }
    return uses;
}

// The repository, as the build gave it: __FILE__ may be relative to the compiler's folder (a
// compiler cache with a base folder writes it so), which is not the folder the test runs in.
QString source_root() {
    // SA_SOURCE_ROOT must be defined by the build as a string literal; QStringLiteral accepts
    // nothing else.
    return QStringLiteral(SA_SOURCE_ROOT);
}

}  // namespace

class TestLanguage : public QObject {
    Q_OBJECT

  private slots:
    void table_has_distinct_keys();
    void rows_data();
    void rows();
    void missing_key_returns_the_key();
    void no_radio_caption_in_the_table();
    void status_tables_data();
    void status_tables();
    void handshake_codes_in_stored_order();
    void key_scanner_finds_literal_keys();
    void every_key_used_in_the_sources_exists();
};

void TestLanguage::table_has_distinct_keys() {
    const QStringList keys = all_keys();
    // The window's 133 keys, the 5 of the marks the program adds (old values, unanswered
    // requests, what the waveform page waits for), the 30 of the distance trend window, then the
    // sensor search's 25.
    QCOMPARE(keys.size(), 193);
    // A set drops duplicates, so an equal size proves that no key occurs twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 193);
    QCOMPARE(keys.first(), QStringLiteral("Velkor超声波传感器调试助手"));
    // The positions pin the order of the blocks as well as their sizes: 132 is the last of the
    // first 133 keys, 133 the first of the next 5, and 167 (133 + 5 + 30 - 1) the last of the
    // following 30. A key inserted inside a block shifts the later ones and fails here.
    QCOMPARE(keys.at(132), QStringLiteral("自定义协议"));
    QCOMPARE(keys.at(133), QStringLiteral("无应答起始"));
    QCOMPARE(keys.at(167), QStringLiteral("保存失败"));
    QCOMPARE(keys.last(), QStringLiteral("请选择端口和波特率"));
    for (const QString& key : keys) {
        // Needed besides the two checks below: text_for gives back the key itself when it finds no
        // entry, so a non-empty text alone does not prove that the entry exists.
        QVERIFY2(has_key(key), qPrintable(key));
        QVERIFY2(!text_for(key, kChinese).isEmpty(), qPrintable(key));
        QVERIFY2(!text_for(key, kEnglish).isEmpty(), qPrintable(key));
    }
}

void TestLanguage::rows_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    // The values must be streamed in the order and with the types of the addColumn calls above;
    // QtTest checks the types when the row is filled.
    auto row = [](const char* name, const QString& key, const QString& zh, const QString& en) {
        QTest::newRow(name) << key << zh << en;
    };
    row("window title", QStringLiteral("Velkor超声波传感器调试助手"),
        QStringLiteral("Velkor超声波传感器调试助手"), QStringLiteral("QXV Sensor Assistant"));
    row("pro title has a blank", QStringLiteral("Velkor超声波传感器调试助手专业版"),
        QStringLiteral("Velkor超声波传感器调试助手 专业版"),
        QStringLiteral("QXV Sensor Assistant Pro"));
    // The key is the bare word and the blanks belong only to the shown Chinese text. A caller
    // therefore looks up the key without them.
    row("baud rate, two leading blanks", QStringLiteral("波特率"), QStringLiteral("  波特率"),
        QStringLiteral("Baudrate"));
    row("open port", QStringLiteral("打开串口"), QStringLiteral("打开串口"),
        QStringLiteral("Open Port"));
    row("close port", QStringLiteral("关闭串口"), QStringLiteral("关闭串口"),
        QStringLiteral("Close Port"));
    row("state display, full-width colon", QStringLiteral("状态显示"), QStringLiteral("状态显示："),
        QStringLiteral("State:"));
    row("status, trailing blank", QStringLiteral("状态"), QStringLiteral("状态："),
        QStringLiteral("Status: "));
    row("status code, trailing blank", QStringLiteral("状态码"), QStringLiteral("状态码："),
        QStringLiteral("status code: "));
    row("program time, full-width colon in English", QStringLiteral("烧录耗时"),
        QStringLiteral("烧录耗时："), QStringLiteral("Program Time："));
    row("current frequency, trailing blank", QStringLiteral("当前频率"), QStringLiteral("当前频率"),
        QStringLiteral("Frequency "));
    row("querying", QStringLiteral("查询中"), QStringLiteral("查询中"), QStringLiteral("Quering"));
    row("product model, shorter word", QStringLiteral("产品型号"), QStringLiteral("型号："),
        QStringLiteral("Model:"));
    row("threshold with unit", QStringLiteral("门限值"), QStringLiteral("门限值mm"),
        QStringLiteral("Threshold mm"));
    row("trigger period with unit", QStringLiteral("触发周期"), QStringLiteral("触发周期ms"),
        QStringLiteral("period ms"));
    row("modbus protocol entry", QStringLiteral("modbus"), QStringLiteral("modbus监控"),
        QStringLiteral("modbus"));
    row("module address without colon", QStringLiteral("模组地址"), QStringLiteral("模组地址"),
        QStringLiteral("Address"));
    // Here the key is a mere label that appears in neither shown text, so a fallback to the key
    // would be visible in both languages.
    row("page 1 tab title", QStringLiteral("tab1标题"), QStringLiteral("modbus协议"),
        QStringLiteral("Modbus Protocol"));
    row("page 4 tab title", QStringLiteral("tab4标题"), QStringLiteral("固件升级"),
        QStringLiteral("Firmware Upgrade"));
    row("software version", QStringLiteral("软件版本"), QStringLiteral("软件版本："),
        QStringLiteral("SW Ver:"));
    row("stop", QStringLiteral("停止"), QStringLiteral("停止"), QStringLiteral("Stop"));
    row("stopped", QStringLiteral("已停止"), QStringLiteral("已停止"), QStringLiteral("stopped"));
    row("restore default failed", QStringLiteral("恢复默认失败"), QStringLiteral("恢复默认失败"),
        QStringLiteral("Default restoration failed"));
    row("setting in progress", QStringLiteral("设置中..."), QStringLiteral("设置中..."),
        QStringLiteral("Setting..."));
    row("add model", QStringLiteral("添加型号"), QStringLiteral("添加型号"),
        QStringLiteral("Add Model"));
    row("sidelobe, lower case", QStringLiteral("旁瓣"), QStringLiteral("旁瓣："),
        QStringLiteral("sidelobe:"));
    row("stop on receive", QStringLiteral("接收到停止"), QStringLiteral("接收到停止"),
        QStringLiteral("Stop sending when received"));
    row("custom protocol", QStringLiteral("自定义协议"), QStringLiteral("自定义协议"),
        QStringLiteral("custom"));
}

void TestLanguage::rows() {
    QFETCH(QString, key);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    // Checked first because some texts equal their key. For "modbus" the English comparison would
    // succeed even without an entry.
    QVERIFY(has_key(key));
    QCOMPARE(text_for(key, kChinese), chinese);
    QCOMPARE(text_for(key, kEnglish), english);
}

void TestLanguage::missing_key_returns_the_key() {
    // Keys are matched exactly: a shown text or a near spelling is not a key.
    const QStringList missing = {QStringLiteral("不存在的键"), QStringLiteral("状态显示："),
                                 QStringLiteral("  波特率"), QStringLiteral("Modbus"), QString()};
    // The list holds an unknown word, two shown Chinese texts whose keys lack the colon or the
    // blanks, a key in different case, and a null string. For the null string QCOMPARE treats null
    // and empty as equal, so either result passes.
    for (const QString& key : missing) {
        QVERIFY2(!has_key(key), qPrintable(key));
        QCOMPARE(text_for(key, kChinese), key);
        QCOMPARE(text_for(key, kEnglish), key);
    }
}

void TestLanguage::no_radio_caption_in_the_table() {
    for (const QString& key : all_keys()) {
        for (int language : {kChinese, kEnglish}) {
            const QString text = text_for(key, language);
            // A case-sensitive search for this one spelling anywhere in a text; "English" does not
            // contain it and passes.
            QVERIFY2(!text.contains(QStringLiteral("Enlish")), qPrintable(key));
        }
    }
}

// Chooses which group of status functions a row of status_tables exercises.
enum Table { Download, CheckSensor, Handshake };

void TestLanguage::status_tables_data() {
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("code");
    // Kept apart from the texts because an empty text has two meanings: codes 0 and 5 of the query
    // table exist with empty texts, while an unknown code has no row at all.
    QTest::addColumn<bool>("has");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    // The table is streamed as an int because its column is declared so; status_tables casts it
    // back.
    auto row = [](const char* name, Table t, int code, bool has, const QString& zh,
                  const QString& en) { QTest::newRow(name) << int(t) << code << has << zh << en; };
    row("download 0 has no colon", Download, 0, true, QStringLiteral("状态显示"),
        QStringLiteral("Status Display"));
    row("download 1", Download, 1, true, QStringLiteral("下载中......"),
        QStringLiteral("Downloading......"));
    row("download 6", Download, 6, true, QStringLiteral("握手失败"),
        QStringLiteral("handshake failed"));
    row("download 10", Download, 10, true, QStringLiteral("正在调速"),
        QStringLiteral("Ajusting Speed"));
    row("download 15", Download, 15, true, QStringLiteral("恢复默认失败"),
        QStringLiteral("Restore Default Baudrate failed"));
    // 16 and -1 lie just outside the stored range 0 to 15. An unknown code gives an empty text,
    // unlike text_for, which returns what it was asked for.
    row("download 16 has no row", Download, 16, false, QString(), QString());
    row("download -1 has no row", Download, -1, false, QString(), QString());
    row("check 0 empty", CheckSensor, 0, true, QString(), QString());
    row("check 2", CheckSensor, 2, true, QStringLiteral("查询中......"), QStringLiteral("Quering"));
    row("check 4", CheckSensor, 4, true, QStringLiteral("已停止查询"), QStringLiteral("stoped"));
    row("check 5 empty", CheckSensor, 5, true, QString(), QString());
    row("check 6 has no row", CheckSensor, 6, false, QString(), QString());
    row("handshake 1, full-width comma", Handshake, 1, true,
        QStringLiteral("进入升级模式失败，请重试"), QStringLiteral("Failed to enter upgrade mode"));
    row("handshake 17", Handshake, 17, true, QStringLiteral("文件过小"),
        QStringLiteral("The file is too small"));
    row("handshake 18, leading blank", Handshake, 18, true, QStringLiteral("分包大小选择错误"),
        QStringLiteral(" Select package length error"));
    row("handshake 31", Handshake, 31, true, QStringLiteral("文件名错误，无法操作此文件"),
        QStringLiteral("file name error"));
    row("handshake 255", Handshake, 255, true, QStringLiteral("其他错误"),
        QStringLiteral("other error"));
    // The handshake codes have gaps, so 0 and 2 are tested as well as 256, just above the highest
    // stored code.
    row("handshake 0 has no row", Handshake, 0, false, QString(), QString());
    row("handshake 2 has no row", Handshake, 2, false, QString(), QString());
    row("handshake 256 has no row", Handshake, 256, false, QString(), QString());
}

void TestLanguage::status_tables() {
    QFETCH(int, table);
    QFETCH(int, code);
    QFETCH(bool, has);
    QFETCH(QString, chinese);
    QFETCH(QString, english);

    // There is no default branch: a new Table value needs its own case, or its rows would pass
    // without a single comparison.
    switch (Table(table)) {
        case Download:
            QCOMPARE(has_download_status(code), has);
            QCOMPARE(download_status_text(code, kChinese), chinese);
            QCOMPARE(download_status_text(code, kEnglish), english);
            break;
        case CheckSensor:
            QCOMPARE(has_query_status(code), has);
            QCOMPARE(query_status_text(code, kChinese), chinese);
            QCOMPARE(query_status_text(code, kEnglish), english);
            break;
        case Handshake:
            QCOMPARE(has_handshake_error(code), has);
            QCOMPARE(handshake_error_text(code, kChinese), chinese);
            QCOMPARE(handshake_error_text(code, kEnglish), english);
            break;
    }
}

void TestLanguage::handshake_codes_in_stored_order() {
    // List equality compares position by position, so sorting the codes by number would fail even
    // with the same nine values.
    QCOMPARE(handshake_error_codes(), (QList<int>{1, 17, 18, 5, 7, 9, 16, 31, 255}));
    // The download table has no gaps from 0 to 15 and no empty text in either language, which the
    // few sampled rows of status_tables do not show.
    for (int code = 0; code <= 15; ++code) {
        QVERIFY(has_download_status(code));
        QVERIFY(!download_status_text(code, kChinese).isEmpty());
        QVERIFY(!download_status_text(code, kEnglish).isEmpty());
    }
}

void TestLanguage::key_scanner_finds_literal_keys() {
    const QString source = QStringLiteral(
        "label->setText(text_for(QStringLiteral(\"打开串口\"), lang));\n"
        "x = texts::text_for(\"状态\", 1);\n"
        "y = text_for(\n    QStringLiteral( \"停止\" ),\n    mode);\n"
        "z = text_for(key, lang);  // a variable is not checked\n"
        "w = text_for(QStringLiteral(\"打开串口 \"), lang);\n");
    const QList<KeyUse> uses = literal_keys(source);
    // Five calls but four uses: the one that passes a variable has no quote after the bracket and
    // does not match.
    QCOMPARE(uses.size(), 4);
    QCOMPARE(uses[0].key, QStringLiteral("打开串口"));
    QCOMPARE(uses[0].line, 1);
    QCOMPARE(uses[1].key, QStringLiteral("状态"));
    QCOMPARE(uses[2].key, QStringLiteral("停止"));
    QCOMPARE(uses[2].line, 3);
    // A misspelt key (here a trailing blank) is caught.
    QVERIFY(has_key(uses[0].key) && has_key(uses[1].key) && has_key(uses[2].key));
    QVERIFY(!has_key(uses[3].key));
}

void TestLanguage::every_key_used_in_the_sources_exists() {
    const QString root = source_root();
    // A wrong root is reported here with its path; otherwise each folder below would just be
    // skipped.
    QVERIFY2(QFileInfo::exists(root + QStringLiteral("/pages/texts.h")), qPrintable(root));

    QStringList missing;
    int files = 0;
    // The tests folder is not in the list, so the deliberately misspelt key in the scanner's
    // sample is not reported.
    for (const char* sub : {"app", "frames", "link", "pages"}) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(sub);
        // An absent folder is passed over, not failed; the count of files read guards against all
        // of them being absent.
        if (!QFileInfo::exists(dir)) {
            continue;
        }
        QDirIterator it(dir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A failed check returns from the test at once, so an unreadable file stops the scan
            // instead of silently going unchecked.
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            ++files;
            // The keys contain Chinese characters, so the bytes must be decoded as UTF-8 to
            // compare equal to the table's.
            const QString text = QString::fromUtf8(file.readAll());
            for (const KeyUse& use : literal_keys(text)) {
                if (!has_key(use.key)) {
                    // Collected rather than failed on the spot, so that one run lists all the
                    // missing keys with file and line.
                    missing << QStringLiteral("%1:%2: \"%3\"")
                                   .arg(file.fileName())
                                   .arg(use.line)
                                   .arg(use.key);
                }
            }
        }
    }
    // Without this, a scan that read no file would find nothing missing and pass.
    QVERIFY(files > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

// Runs the tests without creating an application object, so a test added here must not rely on
// one, for instance for an event loop.
QTEST_APPLESS_MAIN(TestLanguage)
#include "tst_pure_language.moc"
