// The port-list cache: the enumeration runs again exactly when the device folders' stamp
// moved (or could not be taken).
#include <QtTest>

#include "link/port_list.h"

class TestPortList : public QObject {
    Q_OBJECT
  private slots:
    void enumerates_only_on_change_data();
    void enumerates_only_on_change();
};

void TestPortList::enumerates_only_on_change_data() {
    QTest::addColumn<QStringList>("stamps");
    QTest::addColumn<QList<int>>("enumerations");  // after each call
    QTest::newRow("first call enumerates") << QStringList{"a"} << QList<int>{1};
    QTest::newRow("unchanged folders") << QStringList{"a", "a", "a"} << QList<int>{1, 1, 1};
    QTest::newRow("a change enumerates once")
        << QStringList{"a", "b", "b", "a"} << QList<int>{1, 2, 2, 3};
    QTest::newRow("no stamp always enumerates")
        << QStringList{"", "", "a", ""} << QList<int>{1, 2, 3, 4};
}

void TestPortList::enumerates_only_on_change() {
    QFETCH(QStringList, stamps);
    QFETCH(QList<int>, enumerations);
    port_list::Cache cache;
    int calls = 0;
    for (int i = 0; i < stamps.size(); ++i) {
        const QStringList got = port_list::names(cache.get(stamps[i].toLatin1(), [&calls] {
            ++calls;
            return port_list::named({QStringLiteral("ttyUSB%1").arg(calls)});
        }));
        QCOMPARE(calls, enumerations[i]);
        // The list is the one of the latest enumeration.
        QCOMPARE(got, QStringList{QStringLiteral("ttyUSB%1").arg(calls)});
    }
}

QTEST_APPLESS_MAIN(TestPortList)
#include "tst_pure_port_list.moc"
