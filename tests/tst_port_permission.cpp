// A serial device the user may not read and write (on Linux: not in the device's group,
// dialout for adapters) refuses to open; the console names the device, its group and the fix.
#include <sys/stat.h>
#include <unistd.h>
#include <QtTest>

#include "support/app_fixture.h"
#include "support/pty_peer.h"

class TestPortPermission : public QObject {
    Q_OBJECT
  private slots:
    void permission_denied_names_the_group();
};

void TestPortPermission::permission_denied_names_the_group() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    const QString path = peer.slave_path();
    const QByteArray native = QFile::encodeName(path);
    AppFixture::Options o;
    o.ports = QStringList{path};
    AppFixture app(o);

    // The owner loses every right to the device; root, who ignores file modes, opens it as
    // the unprivileged user nobody instead.
    QCOMPARE(::chmod(native.constData(), 0), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::seteuid(65534), 0);
    auto seen = answer_next_modal();
    const bool opened = app.open_port(path);
    if (root)
        QCOMPARE(::seteuid(0), 0);
    QVERIFY(!opened);
    QVERIFY(*seen);
    QVERIFY(app.console_has(QStringLiteral("打开串口失败")));
    const QStringList why = app.console().filter(QStringLiteral("没有读写%1的权限").arg(path));
    QVERIFY2(why.size() == 1, qPrintable(app.console().join(QLatin1Char('\n'))));
    QVERIFY2(why.first().contains(QStringLiteral("sudo usermod -aG ")), qPrintable(why.first()));

    // Given back its rights, the same device opens.
    QCOMPARE(::chmod(native.constData(), 0600), 0);
    QVERIFY(app.open_port(path));
}

QTEST_MAIN(TestPortPermission)
#include "tst_port_permission.moc"
