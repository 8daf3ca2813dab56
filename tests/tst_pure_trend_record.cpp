// The trend's record: the bounded ring, the thinning to pixel columns, and the CSV form.
#include <QBuffer>
#include <QtTest>
#include <cmath>

#include "pages/distance/trend_record.h"

using trend_record::Ring;
using trend_record::Sample;

namespace {

Sample reading(double time, int a, int b = 0) {
    Sample s;
    s.time = time;
    s.values = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), 0, 0};
    return s;
}

Sample missing(double time) {
    Sample s;
    s.time = time;
    s.missing = true;
    return s;
}

}  // namespace

class TstPureTrendRecord : public QObject {
    Q_OBJECT
  private slots:
    void ring_keeps_the_latest_within_its_capacity();
    void ring_finds_a_time();
    void ring_holds_an_hour_at_the_lines_top_rate();
    void thinning_keeps_extremes_in_few_points();
    void thinning_agrees_with_every_sample_data();
    void thinning_agrees_with_every_sample();
    void thinning_breaks_the_line_at_a_missing_reply();
    void thinning_reaches_the_borders();
    void csv_lists_every_sample();
    void csv_reports_a_refused_write();
};

// Across several blocks and with the oldest pushed out, the ring keeps exactly the latest.
void TstPureTrendRecord::ring_keeps_the_latest_within_its_capacity() {
    const long long capacity = 2 * Ring::kBlock + 5;
    Ring ring(capacity);
    const long long total = 5 * Ring::kBlock + 123;
    for (long long i = 0; i < total; ++i)
        ring.append(reading(i * 0.001, static_cast<int>(i % 60000)));
    QCOMPARE(ring.size(), capacity);
    for (long long k : {0LL, 1LL, capacity / 2, capacity - 1}) {
        const long long i = total - capacity + k;
        QCOMPARE(ring.at(k).values[0], static_cast<std::uint16_t>(i % 60000));
    }
    // A reading stamped earlier than the newest (a clock step) keeps the times in order.
    ring.append(reading(0.0, 7));
    QCOMPARE(ring.newest().time, ring.at(ring.size() - 2).time);
    ring.clear();
    QVERIFY(ring.empty());
}

void TstPureTrendRecord::ring_finds_a_time() {
    Ring ring(100);
    for (int i = 0; i < 10; ++i)
        ring.append(reading(10.0 + i, i));
    QCOMPARE(ring.first_at_or_after(0.0), 0LL);
    QCOMPARE(ring.first_at_or_after(13.0), 3LL);
    QCOMPARE(ring.first_at_or_after(13.5), 4LL);
    QCOMPARE(ring.first_at_or_after(99.0), 10LL);
}

// The bound: an hour at the fastest the line can bring 4-byte frames.
void TstPureTrendRecord::ring_holds_an_hour_at_the_lines_top_rate() {
    QCOMPARE(trend_record::kRingCapacity, 3600LL * 3200);
    QCOMPARE(trend_record::window_lengths().first(), 10);
    QCOMPARE(trend_record::window_lengths().last(), 3600);
}

// A hundred thousand readings over 100 columns: a few points per column, and each column's
// least and greatest value survive.
void TstPureTrendRecord::thinning_keeps_extremes_in_few_points() {
    Ring ring;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        int v = 1000 + (i * 7919) % 50;  // jitter 1000..1049
        if (i == 31337)
            v = 5;  // one deep dropout
        if (i == 77777)
            v = 9000;  // one spike
        ring.append(reading(i * 0.01, v, 2000));
    }
    const QVector<trend_record::Series> lines = trend_record::thin(ring, 2, 0.0, n * 0.01, 100);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].x.size() <= 2 * 100 + 2, qPrintable(QString::number(lines[0].x.size())));
    QCOMPARE(*std::min_element(lines[0].y.begin(), lines[0].y.end()), 5.0);
    QCOMPARE(*std::max_element(lines[0].y.begin(), lines[0].y.end()), 9000.0);
    for (double y : lines[1].y)
        QCOMPARE(y, 2000.0);
    // Times run forward, so the line is drawn left to right.
    QVERIFY(std::is_sorted(lines[0].x.begin(), lines[0].x.end()));
    // Fewer readings than columns: every reading is a point.
    const QVector<trend_record::Series> few = trend_record::thin(ring, 1, 0.0, 0.505, 1000);
    QCOMPARE(few[0].x.size(), 51 + 1);  // 0.00 .. 0.50 and the one just past the border
}

void TstPureTrendRecord::thinning_agrees_with_every_sample_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("columns");
    QTest::addColumn<long long>("capacity");
    // Columns of a few milliseconds read samples one by one; columns of seconds read the
    // summaries; a ring that lost its oldest samples reads a cut summary sample by sample.
    QTest::newRow("10 s, narrow columns") << 100.0 << 110.0 << 800 << trend_record::kRingCapacity;
    QTest::newRow("10 min, wide columns") << 0.0 << 600.0 << 300 << trend_record::kRingCapacity;
    QTest::newRow("odd stretch") << 33.3 << 444.4 << 977 << trend_record::kRingCapacity;
    QTest::newRow("after wrapping") << 0.0 << 600.0 << 250 << 20001LL;
}

// Random readings at uneven intervals with missing replies among them: each column of the
// thinned line holds exactly the least and greatest reading of the column, and a break
// exactly where the column holds a missing reply.
void TstPureTrendRecord::thinning_agrees_with_every_sample() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, columns);
    QFETCH(long long, capacity);
    Ring ring(capacity);
    quint32 seed = 12345;
    auto random = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<quint32>(range));
    };
    double time = 0;
    int value = 30000;
    while (time < 600) {
        time += (1 + random(40)) / 1000.0;
        value = std::clamp(value + random(201) - 100, 0, 65535);
        if (random(50) == 0)
            ring.append(missing(time));
        else
            ring.append(reading(time, value, 65535 - value));
    }
    const QVector<trend_record::Series> lines = trend_record::thin(ring, 2, from, to, columns);
    const double width = (to - from) / columns;
    auto column_of = [&](double t) { return static_cast<int>(std::floor((t - from) / width)); };
    for (int c = 0; c < 2; ++c) {
        QMap<int, QList<double>> expected, got;  // per column: min, max, then NaN for a break
        QMap<int, bool> gap;
        for (long long i = 0; i < ring.size(); ++i) {
            const Sample& s = ring.at(i);
            const int k = column_of(s.time);
            if (s.time < from || k >= columns)
                continue;
            if (s.missing) {
                gap[k] = true;
                continue;
            }
            QList<double>& e = expected[k];
            const double v = s.values[static_cast<std::size_t>(c)];
            if (e.isEmpty())
                e = {v, v};
            e[0] = std::min(e[0], v);
            e[1] = std::max(e[1], v);
        }
        int breaks = 0;
        for (int i = 0; i < lines[c].x.size(); ++i) {
            const int k = column_of(lines[c].x[i]);
            if (lines[c].x[i] < from || k >= columns)
                continue;  // the points beyond the borders
            if (std::isnan(lines[c].y[i])) {
                QVERIFY2(gap.value(k), qPrintable(QStringLiteral("break in column %1").arg(k)));
                ++breaks;
                continue;
            }
            QList<double>& g = got[k];
            if (g.isEmpty())
                g = {lines[c].y[i], lines[c].y[i]};
            g[0] = std::min(g[0], lines[c].y[i]);
            g[1] = std::max(g[1], lines[c].y[i]);
        }
        QCOMPARE(got, expected);
        QCOMPARE(breaks, gap.size());
        QVERIFY(lines[c].x.size() <= 3 * columns + 2);
    }
}

void TstPureTrendRecord::thinning_breaks_the_line_at_a_missing_reply() {
    Ring ring;
    ring.append(reading(1.0, 10));
    ring.append(missing(2.0));
    ring.append(reading(3.0, 30));
    const trend_record::Series line = trend_record::thin(ring, 1, 0.0, 4.0, 400).first();
    QCOMPARE(line.x, (QVector<double>{1.0, 2.0, 3.0}));
    QCOMPARE(line.y[0], 10.0);
    QVERIFY(std::isnan(line.y[1]));
    QCOMPARE(line.y[2], 30.0);
}

// The readings just outside the window are drawn too, so the line runs to both borders.
void TstPureTrendRecord::thinning_reaches_the_borders() {
    Ring ring;
    for (int i = 0; i < 10; ++i)
        ring.append(reading(i, i));
    const trend_record::Series line = trend_record::thin(ring, 1, 2.5, 6.5, 10).first();
    QCOMPARE(line.x, (QVector<double>{2, 3, 4, 5, 6, 7}));
    QVERIFY(trend_record::thin(Ring(), 1, 0, 1, 10).first().x.isEmpty());
}

void TstPureTrendRecord::csv_lists_every_sample() {
    Ring ring;
    ring.append(reading(100.0, 1234, 55));
    ring.append(missing(100.5));
    ring.append(reading(101.25, 65535, 0));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(trend_record::write_csv(buffer, ring, 2, 100.0));
    QCOMPARE(buffer.data(), QByteArray("time_s,distance_1,distance_2,missing,time_utc\r\n"
                                       "0.000,1234,55,0,00:01:40.000\r\n"
                                       "0.500,,,1,00:01:40.500\r\n"
                                       "1.250,65535,0,0,00:01:41.250\r\n"));
    // The time of day wraps at midnight, also before 1970.
    QCOMPARE(trend_record::utc_time_of_day(86400.0 * 20000 + 3723.4567), QByteArray("01:02:03.457"));
    QCOMPARE(trend_record::utc_time_of_day(-1.0), QByteArray("23:59:59.000"));
}

void TstPureTrendRecord::csv_reports_a_refused_write() {
    Ring ring;
    for (int i = 0; i < 10000; ++i)
        ring.append(reading(i, i));
    QBuffer closed;  // never opened: every write fails
    QVERIFY(!trend_record::write_csv(closed, ring, 1, 0.0));
}

QTEST_APPLESS_MAIN(TstPureTrendRecord)
#include "tst_pure_trend_record.moc"
