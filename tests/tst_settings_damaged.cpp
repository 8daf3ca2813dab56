// A config.ini that no longer parses (random bytes, or keys followed by the zeros a power loss
// leaves) is set aside once as config.ini.bad and written anew from the program's own values,
// so the user's settings are saved again from then on.
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include "app/settings_file.h"
#include "app/shell.h"
#include "support/app_fixture.h"

namespace {

QByteArray read_file(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Starts the program on the folder's config.ini, selects `page` and closes the window, which
// writes the settings.
void run_once(AppFixture& app, int page) {
    start_application(app.ctx());
    app.go_to_page(page);
    app.ui().show();
    QVERIFY(app.ui().close());
}

AppFixture::Options not_started() {
    AppFixture::Options o;
    o.start = false;
    return o;
}

}  // namespace

class TstSettingsDamaged : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void damaged_file_is_replaced_once_data();
    void damaged_file_is_replaced_once();
    void readable_file_leaves_no_copy();
};

void TstSettingsDamaged::damaged_file_is_replaced_once_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray noise(100 * 1024, '\0');
    QRandomGenerator random(20261215);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("100 KB of random bytes") << noise;
    QTest::newRow("keys, then 4 KiB of zeros")
        << QByteArray("[General]\ntab_num=2\nBaudrate=19200\n") + QByteArray(4096, '\0');
}

void TstSettingsDamaged::damaged_file_is_replaced_once() {
    QFETCH(QByteArray, content);
    {
        AppFixture app(not_started());
        write_file(settings_file::file_name(), content);
        run_once(app, 3);
        QVERIFY2(app.console().filter(QStringLiteral("无法写入")).isEmpty(),
                 qPrintable(app.console().join(QLatin1Char('\n'))));
        QCOMPARE(app.console().filter(settings_file::damaged_copy_name()).size(), 1);
        // The damaged bytes are kept as they were; the new file parses and holds the values.
        QCOMPARE(read_file(settings_file::damaged_copy_name()), content);
        QSettings written(settings_file::file_name(), QSettings::IniFormat);
        QCOMPARE(written.status(), QSettings::NoError);
        QCOMPARE(written.value(QStringLiteral("tab_num")).toString(), QStringLiteral("3"));
        // What the window showed, readable keys of the damaged file included.
        QCOMPARE(written.value(QStringLiteral("Baudrate")).toString(),
                 app.ui().baudRateBox->currentText());

        // The next run reads it and saves again, quietly; the kept copy stays.
        const QString folder = app.dir();
        AppFixture::Options o = not_started();
        o.tweak = [folder](AppEnvironment&) { QDir::setCurrent(folder); };
        AppFixture next(o);
        run_once(next, 1);
        QCOMPARE(next.console().filter(QStringLiteral("config.ini")).size(), 0);
        QCOMPARE(QSettings(settings_file::file_name(), QSettings::IniFormat)
                     .value(QStringLiteral("tab_num"))
                     .toString(),
                 QStringLiteral("1"));
        QCOMPARE(read_file(settings_file::damaged_copy_name()), content);
    }
}

void TstSettingsDamaged::readable_file_leaves_no_copy() {
    AppFixture app(not_started());
    write_file(settings_file::file_name(), "[General]\ntab_num=2\nmy_own_key=kept\n");
    run_once(app, 0);
    QVERIFY(!QFile::exists(settings_file::damaged_copy_name()));
    QSettings written(settings_file::file_name(), QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("tab_num")).toString(), QStringLiteral("0"));
    QCOMPARE(written.value(QStringLiteral("my_own_key")).toString(), QStringLiteral("kept"));
    QCOMPARE(app.console().filter(QStringLiteral("config.ini")).size(), 0);
}

QTEST_MAIN(TstSettingsDamaged)
#include "tst_settings_damaged.moc"
