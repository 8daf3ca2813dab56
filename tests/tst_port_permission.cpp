// A serial device the user may not read and write (on Linux: not in the device's group,
// dialout for adapters) refuses to open; the console and the warning dialog name the device and
// the fix: joining the group that may use it, or asking an administrator when no group may.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QLabel>
#include <QtTest>

#include "support/app_fixture.h"
#include "support/pty_peer.h"

class TestPortPermission : public QObject {
    Q_OBJECT
  private slots:
    void permission_denied_names_the_fix_data();
    void permission_denied_names_the_fix();
};

void TestPortPermission::permission_denied_names_the_fix_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("group");  // the device's group, "" as it is
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("console");  // in the console (always Chinese)
    QTest::addColumn<QString>("dialog");   // the dialog's second line, in the language
    QTest::newRow("no group may use it") << 0 << "" << 0 << "的权限，请向管理员申请"
                                         << "的权限，请向管理员申请";
    QTest::newRow("no group may use it, English") << 0 << "" << 1 << "的权限，请向管理员申请"
                                                  << "; ask an administrator for access";
    QTest::newRow("the dialout group may use it")
        << 0660 << "dialout" << 1 << "它属于dialout组，执行 sudo usermod -aG dialout $USER"
        << "it belongs to the group dialout; run sudo usermod -aG dialout $USER";
}

void TestPortPermission::permission_denied_names_the_fix() {
    QFETCH(int, mode);
    QFETCH(QString, group);
    QFETCH(int, language);
    QFETCH(QString, console);
    QFETCH(QString, dialog);
    PtyPeer peer;
    QVERIFY(peer.ok());
    const QString path = peer.slave_path();
    const QByteArray native = QFile::encodeName(path);
    AppFixture::Options o;
    o.ports = QStringList{path};
    AppFixture app(o);
    if (language == 1)
        app.ui().englishRadio->setChecked(true);  // the whole window in English
    QCOMPARE(language_number(app.ui().language_mode), language);

    // The owner loses its rights to the device; root, who ignores file modes, opens it as
    // the unprivileged user nobody instead.
    struct stat before {};
    QCOMPARE(::stat(native.constData(), &before), 0);
    if (!group.isEmpty()) {
        const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
        QVERIFY(g);
        QCOMPARE(::chown(native.constData(), static_cast<uid_t>(-1), g->gr_gid), 0);
    }
    QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(mode)), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::seteuid(65534), 0);
    QString label;
    auto seen = answer_next_modal([&](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("warningLabel")))
            label = l->text();
    });
    const bool opened = app.open_port(path);
    if (root)
        QCOMPARE(::seteuid(0), 0);
    QVERIFY(!opened);
    QVERIFY(*seen);
    QVERIFY(app.console_has(QStringLiteral("打开串口失败")));
    const QStringList why = app.console().filter(QStringLiteral("没有读写%1的权限").arg(path));
    QVERIFY2(why.size() == 1, qPrintable(app.console().join(QLatin1Char('\n'))));
    QVERIFY2(why.first().contains(console), qPrintable(why.first()));
    QVERIFY2(label.startsWith(QStringLiteral("无法打开串口\n")) && label.contains(dialog) &&
                 label.contains(path),
             qPrintable(label));

    // Given back its rights, the same device opens.
    QCOMPARE(::chown(native.constData(), static_cast<uid_t>(-1), before.st_gid), 0);
    QCOMPARE(::chmod(native.constData(), 0600), 0);
    QVERIFY(app.open_port(path));
}

QTEST_MAIN(TestPortPermission)
#include "tst_port_permission.moc"
