// The figures of a run of distance readings, against worked examples.
#include <QtTest>

#include "pages/distance/distance_statistics.h"

using distance_statistics::ChannelFigures;
using distance_statistics::ReadingSums;
using FigureList = QVector<ChannelFigures>;

// Lets one table column hold the whole list of expected figures, one entry per channel.
Q_DECLARE_METATYPE(FigureList)

namespace {

// "10 20" is a reading of two channels, "-" a missing reply.
ReadingSums sums_of(int channels, const QStringList& events) {
    // The channel count is fixed here, while add_reading() below takes four values whatever the
    // count is; slots that an event does not name stay at zero.
    ReadingSums sums(channels);
    for (const QString& event : events) {
        if (event == QLatin1String("-")) {
            // A missing reply belongs to no single channel: in the two-channel example two "-"
            // events give each channel two missing replies.
            sums.add_missing();
            continue;
        }
        std::array<int, 4> values{0, 0, 0, 0};
        const QStringList parts = event.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The limit of four keeps the index inside the array when an event lists more numbers.
        for (int i = 0; i < parts.size() && i < 4; ++i)
            values[static_cast<std::size_t>(i)] = parts.at(i).toInt();
        sums.add_reading(values);
    }
    return sums;
}

// Min and max come before the mean, and several neighbouring parameters convert into each other
// silently, so a swapped pair in a row would still compile.
ChannelFigures channel(int number, long long readings, double rate, int min, int max, double mean,
                       double stddev, long long missing, double share) {
    ChannelFigures f;
    f.channel = number;
    f.readings = readings;
    f.rate = rate;
    f.min = min;
    f.max = max;
    f.mean = mean;
    f.stddev = stddev;
    f.missing = missing;
    f.missing_share = share;
    return f;
}

bool near(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

}  // namespace

// Each row of the table is a short list of events that sums_of() replays into a ReadingSums;
// figures() then turns the sums and a duration into one entry per channel. The last test fills the
// sums directly, since it needs a million readings.
class TstPureDistanceStatistics : public QObject {
    Q_OBJECT
  private slots:
    void worked_examples_data();
    void worked_examples();
    void a_million_readings_keep_their_jitter();
};

void TstPureDistanceStatistics::worked_examples_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<FigureList>("expected");

    // Deviations -15, -5, 5, 15: squares 500 over n - 1 = 3.
    QTest::newRow("four readings in two seconds")
        << 1 << QStringList{"10", "20", "30", "40"} << 2.0
        << FigureList{channel(1, 4, 2.0, 10, 40, 25.0, std::sqrt(500.0 / 3), 0, 0.0)};
    // The rate counts readings only, 3 / 1.5 s = 2.0, while the missing share is taken over all
    // events, 1 / (3 + 1) = 0.25.
    QTest::newRow("one reply of four missing")
        << 1 << QStringList{"100", "-", "100", "100"} << 1.5
        << FigureList{channel(1, 3, 2.0, 100, 100, 100.0, 0.0, 1, 0.25)};
    QTest::newRow("two channels") << 2 << QStringList{"1 10", "-", "3 30", "-"} << 4.0
                                  << FigureList{
                                         channel(1, 2, 0.5, 1, 3, 2.0, std::sqrt(2.0), 2, 0.5),
                                         channel(2, 2, 0.5, 10, 30, 20.0, std::sqrt(200.0), 2,
                                                 0.5)};
    // In channel 4 both values lie 32567.5 from the mean of 32967.5. The squares add up to 2 x
    // 32567.5², divided by n - 1 = 1, which gives the factor sqrt(2).
    QTest::newRow("four channels, values beyond the count ignored")
        << 4 << QStringList{"100 200 300 400", "102 198 300 65535"} << 0.1
        << FigureList{channel(1, 2, 20.0, 100, 102, 101.0, std::sqrt(2.0), 0, 0.0),
                      channel(2, 2, 20.0, 198, 200, 199.0, std::sqrt(2.0), 0, 0.0),
                      channel(3, 2, 20.0, 300, 300, 300.0, 0.0, 0, 0.0),
                      channel(4, 2, 20.0, 400, 65535, 32967.5, std::sqrt(2.0) * 32567.5, 0, 0.0)};
    // With n = 1 the divisor n - 1 is zero, so the deviation is defined as 0.0.
    QTest::newRow("a single reading has no deviation")
        << 1 << QStringList{"1234"} << 0.5
        << FigureList{channel(1, 1, 2.0, 1234, 1234, 1234.0, 0.0, 0, 0.0)};
    QTest::newRow("only missing replies")
        << 1 << QStringList{"-", "-"} << 1.0 << FigureList{channel(1, 0, 0.0, 0, 0, 0, 0, 2, 1.0)};
    // No events and no time: the share and the rate would both be 0 / 0, and each must come out as
    // 0.0. There is still one entry per channel.
    QTest::newRow("nothing yet") << 2 << QStringList{} << 0.0
                                 << FigureList{channel(1, 0, 0.0, 0, 0, 0, 0, 0, 0.0),
                                               channel(2, 0, 0.0, 0, 0, 0, 0, 0, 0.0)};
    // A duration of zero only sets the rate to 0.0; the mean and the deviation are still worked
    // out from the readings.
    QTest::newRow("no time, no rate")
        << 1 << QStringList{"5", "7"} << 0.0
        << FigureList{channel(1, 2, 0.0, 5, 7, 6.0, std::sqrt(2.0), 0, 0.0)};
}

void TstPureDistanceStatistics::worked_examples() {
    QFETCH(int, channels);
    QFETCH(QStringList, events);
    QFETCH(double, seconds);
    QFETCH(FigureList, expected);

    const FigureList got = distance_statistics::figures(sums_of(channels, events), seconds);
    // A size mismatch ends the test here, which keeps expected.at(i) in range in the loop.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        const ChannelFigures& g = got.at(i);
        const ChannelFigures& e = expected.at(i);
        QCOMPARE(g.channel, e.channel);
        QCOMPARE(g.readings, e.readings);
        QCOMPARE(g.min, e.min);
        QCOMPARE(g.max, e.max);
        QCOMPARE(g.missing, e.missing);
        QVERIFY2(near(g.rate, e.rate), qPrintable(QString::number(g.rate)));
        QVERIFY2(near(g.mean, e.mean), qPrintable(QString::number(g.mean)));
        // Seventeen digits tell any two doubles apart, so a failure just beyond the tolerance
        // stays visible in the message.
        QVERIFY2(near(g.stddev, e.stddev), qPrintable(QString::number(g.stddev, 'g', 17)));
        QVERIFY2(near(g.missing_share, e.missing_share),
                 qPrintable(QString::number(g.missing_share)));
    }
}

// A steady sensor far out: the jitter of one unit stays visible next to a mean of 65 000 (a
// sum of squares would lose it in rounding).
void TstPureDistanceStatistics::a_million_readings_keep_their_jitter() {
    ReadingSums sums(1);
    const int n = 1000000;
    // The readings alternate between 65000 and 65001, half each, so the mean is 65000.5 and each
    // reading lies 0.5 from it.
    for (int i = 0; i < n; ++i)
        sums.add_reading({65000 + (i % 2), 0, 0, 0});
    // One million readings over 2000 s give the rate of 500. The sample deviation is about
    // 0.50000025, and the 1e-9 limit below is tight enough to tell it from the population value
    // 0.5.
    const ChannelFigures f = distance_statistics::figures(sums, 2000.0).first();
    QCOMPARE(f.readings, static_cast<long long>(n));
    QCOMPARE(f.rate, 500.0);
    QVERIFY(near(f.mean, 65000.5));
    // Population deviation 0.5, sample form: 0.5 * sqrt(n / (n - 1)).
    QVERIFY2(std::abs(f.stddev - 0.5 * std::sqrt(double(n) / (n - 1))) < 1e-9,
             qPrintable(QString::number(f.stddev, 'g', 17)));
}

QTEST_APPLESS_MAIN(TstPureDistanceStatistics)
#include "tst_pure_distance_statistics.moc"
