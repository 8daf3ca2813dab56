// The traffic log's entry prefix, its time arithmetic, capture-file names and the port
// list's change detection.
#include <QtTest>

#include "link/port_list.h"
#include "link/traffic_log.h"

// Checks the traffic log's text helpers and the port list comparison as plain functions, with
// fixed inputs and no application object. The two table-driven checks each have a _data slot that
// Qt Test runs first; the slot of the same name then runs once per row and fetches its columns by
// name, so names and types must agree in both.
class TestTrafficLog : public QObject {
    Q_OBJECT
  private slots:
    void prefix_data();
    void prefix();
    void capture_name();
    void port_list_change_data();
    void port_list_change();
};

void TestTrafficLog::prefix_data() {
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first entry") << 0.0 << "TX"
                                 << "[000.00.00.000] TX: ";
    QTest::newRow("one hour two minutes three seconds") << 3723.456 << "RX"
                                                        << "[001.02.03.456] RX: ";
    // 59.9996 s is 59999.6 ms: cut it gives 59.999, while rounding would carry into the next
    // minute and show 00.01.00.000.
    QTest::newRow("cut toward zero, not rounded") << 59.9996 << "RX"
                                                  << "[000.00.59.999] RX: ";
    QTest::newRow("hours beyond three digits") << 1000.0 * 3600 << "TX"
                                               << "[1000.00.00.000] TX: ";
    QTest::newRow("milliseconds") << 0.0075 << "RX"
                                  << "[000.00.00.007] RX: ";
}

void TestTrafficLog::prefix() {
    QFETCH(double, offset);
    QFETCH(QString, direction);
    QFETCH(QString, expected);
    // A realistic wall-clock base: the arithmetic must not suffer from its size.
    const double base = 1765800000.125;
    // At this size neighbouring doubles lie about 0.24 microseconds apart, so base + offset is
    // already slightly off before the base is taken away again.
    QCOMPARE(traffic_log::entry_prefix(base + offset, base, direction), expected);
}

void TestTrafficLog::capture_name() {
    // Day, hour, minute and second have one digit here, so the expected names also prove the zero
    // padding.
    const QDateTime when(QDate(2026, 12, 5), QTime(9, 7, 3));
    QCOMPARE(traffic_log::capture_file_name(QStringLiteral("dist_"), when),
             QStringLiteral("./save/dist_20261205090703.txt"));
    QCOMPARE(traffic_log::capture_file_name(QStringLiteral("com_"), when),
             QStringLiteral("./save/com_20261205090703.txt"));
}

void TestTrafficLog::port_list_change_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<bool>("changed");
    QTest::newRow("same") << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyS0", "ttyUSB0"}
                          << false;
    QTest::newRow("same ports, other order")
        << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyUSB0", "ttyS0"} << true;
    QTest::newRow("one more") << QStringList{"ttyS0"} << QStringList{"ttyS0", "ttyUSB0"} << true;
    QTest::newRow("one gone") << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyS0"} << true;
    // Both lists hold one entry, so comparing lengths would miss this change.
    QTest::newRow("renamed") << QStringList{"ttyUSB0"} << QStringList{"ttyUSB1"} << true;
}

void TestTrafficLog::port_list_change() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, now);
    QFETCH(bool, changed);
    QCOMPARE(port_list::changed(before, now), changed);
}

QTEST_APPLESS_MAIN(TestTrafficLog)
#include "tst_pure_traffic_log.moc"
