// The distance trend window, driven through its controls by object name: on a virtual clock
// (points after N readings, pause holding the view, the window length, the statistics, CSV
// and PNG export), and in the whole program against the simulated sensor on a
// pseudo-terminal (the page's button, every reading and the missing replies).
#include <qcustomplot.h>

#include <sys/stat.h>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

#include "pages/distance/distance_page.h"
#include "pages/distance/distance_trend_dialog.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

constexpr int kLineMs = 15000;  // generous: the machine is shared and noisy
constexpr double kStart = 1000.0;

// A trend window on a clock the test moves.
struct Trend {
    double now = kStart;
    DistanceTrendDialog dialog{nullptr, [this] { return now; }};

    explicit Trend(bool open = true) {
        if (open)
            dialog.open_window();
    }

    template <class T>
    T* find(const char* name) {
        return named_control<T>(dialog, name);
    }
    QCustomPlot* plot() { return find<QCustomPlot>("trendPlot"); }
    QCPRange view() { return plot()->xAxis->range(); }
    int points(int channel) { return plot()->graph(channel)->dataCount(); }
    QString cell(int row, int column) {
        QTableWidgetItem* item = find<QTableWidget>("trendStatisticsTable")->item(row, column);
        return item ? item->text() : QString();
    }
    // `n` readings, one every `step` seconds from the clock on; the clock ends at the last.
    void feed(int n, double step, int first_value = 100) {
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                now += step;
            dialog.add_reading(now, {first_value + i, 2 * (first_value + i), 0, 0});
        }
        dialog.refresh();
    }
    void pick_window(const char* key) {
        QComboBox* box = find<QComboBox>("windowLengthBox");
        const int index = box->findText(QString::fromUtf8(key));
        QVERIFY2(index >= 0, key);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

// The CSV's lines after the header, split into fields.
QList<QStringList> csv_rows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (!lines.at(i).trimmed().isEmpty())
            rows << QString::fromLatin1(lines.at(i).trimmed()).split(QLatin1Char(','));
    return rows;
}

}  // namespace

class TstDistanceTrend : public QObject {
    Q_OBJECT
  private slots:
    void points_after_readings();
    void pause_holds_the_view();
    void window_length_data();
    void window_length();
    void statistics_over_window_and_since_reset();
    void readings_before_the_first_opening_are_kept();
    void csv_reads_back_to_the_readings();
    void png_of_the_plot_and_failed_saves();
    void a_full_disk_or_a_device_is_no_saved_file();
    void both_languages();
    void fed_by_the_page_from_the_sensor();
};

void TstDistanceTrend::points_after_readings() {
    Trend t;
    t.dialog.set_channels(2);
    t.feed(25, 0.1);
    QCOMPARE(t.points(0), 25);
    QCOMPARE(t.points(1), 25);
    QVERIFY(t.plot()->graph(0)->visible());
    QVERIFY(t.plot()->graph(1)->visible());
    QVERIFY(!t.plot()->graph(2)->visible());
    QCOMPARE(t.plot()->graph(1)->data()->at(24)->value, 2.0 * 124);
    // Live, the view ends at the clock and the distance axis holds every reading.
    QCOMPARE(t.view().upper, t.now);
    QVERIFY(t.plot()->yAxis->range().contains(100) && t.plot()->yAxis->range().contains(248));
    // Far more readings than pixel columns: the plot draws a few points per column.
    t.feed(60 * 500, 1.0 / 500);
    const int columns = std::max(100, t.plot()->axisRect()->width());
    QVERIFY2(t.points(0) <= 3 * columns + 2, qPrintable(QString::number(t.points(0))));
    QCOMPARE(t.dialog.record().size(), 25LL + 60 * 500);
}

void TstDistanceTrend::pause_holds_the_view() {
    Trend t;
    t.feed(40, 0.25);
    QPushButton* pause = t.find<QPushButton>("trendPauseButton");
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("继续"));
    const QCPRange held = t.view();
    const int shown = t.points(0);
    // Readings keep coming and are kept, but the view stays where it was.
    t.now += 5;
    t.feed(20, 0.25, 500);
    QCOMPARE(t.view(), held);
    QCOMPARE(t.dialog.record().size(), 60LL);
    QVERIFY(t.points(0) <= shown + 1);  // at most the one just past the right border
    // Zoomed while paused (as a wheel or a drag does), the view is thinned anew.
    t.plot()->xAxis->setRange(held.lower + 2, held.lower + 4);
    QVERIFY2(t.points(0) < shown, qPrintable(QString::number(t.points(0))));
    // Resumed, it follows the clock again with everything that came.
    pause->click();
    QCOMPARE(pause->text(), QStringLiteral("暂停"));
    QCOMPARE(t.view().upper, t.now);
    QVERIFY(t.plot()->yAxis->range().contains(519));
}

void TstDistanceTrend::window_length_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("seconds");
    QTest::newRow("10 s") << "10秒" << 10.0;
    QTest::newRow("30 s") << "30秒" << 30.0;
    QTest::newRow("1 min") << "1分钟" << 60.0;
    QTest::newRow("5 min") << "5分钟" << 300.0;
    QTest::newRow("10 min") << "10分钟" << 600.0;
    QTest::newRow("30 min") << "30分钟" << 1800.0;
    QTest::newRow("1 h") << "1小时" << 3600.0;
}

void TstDistanceTrend::window_length() {
    QFETCH(QString, key);
    QFETCH(double, seconds);
    Trend t;
    // One reading a second for two hours.
    t.feed(7200, 1.0);
    t.pick_window(key.toUtf8().constData());
    t.dialog.refresh();
    QCOMPARE(t.view().size(), seconds);
    QCOMPARE(t.view().upper, t.now);
    // The window's statistics count what is in view: one reading a second.
    QCOMPARE(t.cell(0, 2), QString::number(static_cast<int>(seconds) + 1));
    // Paused, another length keeps the right edge.
    t.find<QPushButton>("trendPauseButton")->click();
    t.now += 100;
    t.pick_window("10秒");
    QCOMPARE(t.view().size(), 10.0);
    QCOMPARE(t.view().upper, t.now - 100);
}

void TstDistanceTrend::statistics_over_window_and_since_reset() {
    Trend t;
    t.pick_window("10秒");
    // 100, 102 .. in the first minute, then four readings and a missing reply in view.
    for (int i = 0; i < 60; ++i) {
        t.now = kStart + i;
        t.dialog.add_reading(t.now, {100 + 2 * (i % 2), 0, 0, 0});
    }
    t.now = kStart + 100;
    for (int v : {10, 20, 30, 40}) {
        t.now += 1;
        t.dialog.add_reading(t.now, {v, 0, 0, 0});
    }
    t.dialog.add_missing(t.now - 0.5);
    t.now = kStart + 105;
    t.dialog.refresh();
    // Window (95 .. 105 s): 10, 20, 30, 40 and one missing reply over ten seconds.
    QCOMPARE(t.cell(0, 0), QStringLiteral("1"));
    QCOMPARE(t.cell(0, 1), QStringLiteral("窗口内"));
    QCOMPARE(t.cell(0, 2), QStringLiteral("4"));
    QCOMPARE(t.cell(0, 3), QStringLiteral("0.4"));
    QCOMPARE(t.cell(0, 4), QStringLiteral("10"));
    QCOMPARE(t.cell(0, 5), QStringLiteral("40"));
    QCOMPARE(t.cell(0, 6), QStringLiteral("25.0"));
    QCOMPARE(t.cell(0, 7), QStringLiteral("12.91"));
    QCOMPARE(t.cell(0, 8), QStringLiteral("1"));
    QCOMPARE(t.cell(0, 9), QStringLiteral("20.0%"));
    // Since the window opened: 64 readings in 105 s.
    QCOMPARE(t.cell(1, 1), QStringLiteral("复位以来"));
    QCOMPARE(t.cell(1, 2), QStringLiteral("64"));
    QCOMPARE(t.cell(1, 4), QStringLiteral("10"));
    QCOMPARE(t.cell(1, 5), QStringLiteral("102"));
    // A reset starts the figures since reset afresh; the window's stay.
    t.find<QPushButton>("statisticsResetButton")->click();
    QCOMPARE(t.cell(1, 2), QStringLiteral("0"));
    QCOMPARE(t.cell(1, 4), QStringLiteral("-"));
    QCOMPARE(t.cell(1, 9), QStringLiteral("0.0%"));
    QCOMPARE(t.cell(0, 2), QStringLiteral("4"));
    t.now += 2;
    t.dialog.add_reading(t.now - 1, {77, 0, 0, 0});
    t.dialog.add_missing(t.now);
    t.dialog.refresh();
    QCOMPARE(t.cell(1, 2), QStringLiteral("1"));
    QCOMPARE(t.cell(1, 3), QStringLiteral("0.5"));
    QCOMPARE(t.cell(1, 6), QStringLiteral("77.0"));
    QCOMPARE(t.cell(1, 9), QStringLiteral("50.0%"));
}

// The page hands the window its readings from its first one on; opened later, the window shows
// the past, and its time counts from the first reading.
void TstDistanceTrend::readings_before_the_first_opening_are_kept() {
    Trend t(false);
    t.dialog.add_reading(t.now - 1, {5, 0, 0, 0});  // before the page reads: not kept
    QCOMPARE(t.dialog.record().size(), 0);
    t.dialog.page_reads();
    t.feed(20, 0.5);
    QCOMPARE(t.dialog.record().size(), 20);
    QVERIFY(t.dialog.recording());
    QVERIFY(!t.dialog.isVisible());
    t.now += 5;
    t.dialog.open_window();
    QCOMPARE(t.dialog.record().size(), 20);
    QCOMPARE(t.points(0), 20);
    QCOMPARE(t.cell(1, 2), QStringLiteral("20"));  // since reset: since the first reading
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    QVERIFY(t.dialog.export_csv(path));
    QCOMPARE(csv_rows(path).first().first(), QStringLiteral("0.000"));
    t.dialog.close();
}

void TstDistanceTrend::csv_reads_back_to_the_readings() {
    Trend t;
    t.dialog.set_channels(3);
    struct Event {
        double at;
        int a, b, c;
        bool missing;
    };
    const QList<Event> events = {{0.125, 1234, 0, 65535, false},
                                 {0.250, 0, 0, 0, true},
                                 {0.375, 1, 2, 3, false},
                                 {61.5, 4000, 4001, 4002, false}};
    for (const Event& e : events) {
        if (e.missing)
            t.dialog.add_missing(kStart + e.at);
        else
            t.dialog.add_reading(kStart + e.at, {e.a, e.b, e.c, 9});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    QVERIFY(t.dialog.export_csv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine(),
              QByteArray("time_s,distance_1,distance_2,distance_3,missing,time_utc\r\n"));
    const QList<QStringList> rows = csv_rows(path);
    QCOMPARE(rows.size(), events.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& r = rows.at(i);
        const Event& e = events.at(i);
        QCOMPARE(r.size(), 6);
        QCOMPARE(r.at(0).toDouble(), e.at);
        QCOMPARE(r.at(4), e.missing ? QStringLiteral("1") : QStringLiteral("0"));
        // The clock's seconds since 1970 as a UTC time of day.
        const QDateTime utc =
            QDateTime::fromMSecsSinceEpoch(qRound64((kStart + e.at) * 1000), Qt::UTC);
        QCOMPARE(r.at(5), utc.toString(QStringLiteral("HH:mm:ss.zzz")));
        if (e.missing) {
            QVERIFY(r.at(1).isEmpty() && r.at(2).isEmpty() && r.at(3).isEmpty());
        } else {
            QCOMPARE(r.at(1).toInt(), e.a);
            QCOMPARE(r.at(2).toInt(), e.b);
            QCOMPARE(r.at(3).toInt(), e.c);
        }
    }
    QVERIFY(t.find<QLabel>("trendStatusLabel")->text().contains(path));
}

void TstDistanceTrend::png_of_the_plot_and_failed_saves() {
    Trend t;
    t.dialog.resize(800, 600);
    t.feed(50, 0.2);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QVERIFY(t.dialog.export_png(png));
    QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), t.plot()->size());
    // A folder that is not there: nothing is written, and the status line says so.
    const QString nowhere = dir.filePath(QStringLiteral("missing/trend.csv"));
    QVERIFY(!t.dialog.export_csv(nowhere));
    QVERIFY(!QFile::exists(nowhere));
    QVERIFY(t.find<QLabel>("trendStatusLabel")->text().startsWith(QStringLiteral("保存失败")));
    QVERIFY(!t.dialog.export_png(dir.filePath(QStringLiteral("missing/trend.png"))));
}

// A disk that fills up while the file is written: both exports say "保存失败" with the reason,
// and the earlier file stays whole. A device at the path is refused and stays a device.
void TstDistanceTrend::a_full_disk_or_a_device_is_no_saved_file() {
    struct FullDisk : whole_file::FileCalls {
        ssize_t write(int, const char*, size_t) const override {
            errno = ENOSPC;
            return -1;
        }
    } full;
    Trend t;
    t.feed(20, 0.2);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("trend.csv"));
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    QVERIFY(t.dialog.export_csv(csv));
    QVERIFY(t.dialog.export_png(png));
    const QByteArray old_csv = [&csv] {
        QFile f(csv);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!old_csv.isEmpty());
    t.feed(20, 0.2, 500);
    t.dialog.use_file_calls(full);
    QLabel* status = t.find<QLabel>("trendStatusLabel");
    for (const QString& path : {csv, png}) {
        QVERIFY(path == csv ? !t.dialog.export_csv(path) : !t.dialog.export_png(path));
        QVERIFY2(status->text().startsWith(QStringLiteral("保存失败")) &&
                     status->text().contains(QStringLiteral("No space left on device")),
                 qPrintable(status->text()));
    }
    QFile again(csv);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), old_csv);
    QVERIFY(!QImage(png).isNull());

    t.dialog.use_file_calls(whole_file::system_calls());
    QVERIFY(!t.dialog.export_csv(QStringLiteral("/dev/null")));
    QVERIFY2(status->text().contains(QStringLiteral("not a regular file")) ||
                 status->text().contains(QStringLiteral("不是普通文件")),
             qPrintable(status->text()));
    struct stat st {};
    QCOMPARE(::stat("/dev/null", &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
}

void TstDistanceTrend::both_languages() {
    Trend t;
    t.dialog.set_channels(2);
    t.pick_window("5分钟");
    t.find<QPushButton>("trendPauseButton")->click();
    t.dialog.set_language(1);
    QCOMPARE(t.dialog.windowTitle(), QStringLiteral("Trend"));
    QCOMPARE(t.find<QPushButton>("trendPauseButton")->text(), QStringLiteral("Resume"));
    QCOMPARE(t.find<QComboBox>("windowLengthBox")->currentText(), QStringLiteral("5 min"));
    QCOMPARE(t.find<QTableWidget>("trendStatisticsTable")->horizontalHeaderItem(2)->text(),
             QStringLiteral("Readings"));
    QCOMPARE(t.cell(3, 1), QStringLiteral("Since reset"));
    QCOMPARE(t.plot()->graph(1)->name(), QStringLiteral("Channel 2"));
    t.dialog.set_language(0);
    QCOMPARE(t.dialog.windowTitle(), QStringLiteral("趋势图"));
    QCOMPARE(t.find<QPushButton>("trendPauseButton")->text(), QStringLiteral("继续"));
    QCOMPARE(t.find<QComboBox>("windowLengthBox")->currentText(), QStringLiteral("5分钟"));
}

// The page's button opens the window beside the page, without a modal loop; the sensor's
// readings reach it one by one, and in a triggered protocol the replies it loses are marked.
void TstDistanceTrend::fed_by_the_page_from_the_sensor() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    sim::SimFaults faults;
    faults.lose_every = 3;
    sensor.set_faults(faults);
    AppFixture::Options options;
    options.ports = QStringList{sensor.slave_path()};
    AppFixture app(options);
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(0);

    // "受控串口" at 100 ms, through the protocol dialog as a user would.
    DistanceProtocolDialog& protocol = app.ctx().page<DistancePage>()->protocol_dialog();
    protocol.show();
    auto* box = protocol.findChild<QComboBox*>(QStringLiteral("protocolBox"));
    box->setCurrentIndex(1);
    emit box->activated(1);
    protocol.findChild<QLineEdit*>(QStringLiteral("triggerPeriodEdit"))
        ->setText(QStringLiteral("100"));
    protocol.findChild<QPushButton*>(QStringLiteral("protocolOkButton"))->click();

    // The window records from the page's first reading on, before it is opened.
    DistanceTrendDialog* window = &app.ctx().page<DistancePage>()->trend_dialog();
    QVERIFY(!window->isVisible());
    const trend_record::Ring& record = window->record();
    QVERIFY(wait_until([&] { return record.size() >= 3; }, kLineMs));
    const double first_reading = record.at(0).time;

    QPushButton* open = app.find<QPushButton>(QStringLiteral("trendButton"));
    QVERIFY(open);
    open->click();
    QCOMPARE(app.find<DistanceTrendDialog>(QStringLiteral("DistanceTrendDialog")), window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(record.at(0).time, first_reading);

    auto count = [&record](bool missing) {
        long long n = 0;
        for (long long i = 0; i < record.size(); ++i)
            n += record.at(i).missing == missing ? 1 : 0;
        return n;
    };
    QVERIFY2(
        wait_until([&] { return count(false) >= 6 && count(true) >= 2; }, kLineMs),
        qPrintable(QStringLiteral("%1 readings, %2 missing").arg(count(false)).arg(count(true))));
    for (long long i = 0; i < record.size(); ++i)
        if (!record.at(i).missing)
            QCOMPARE(int(record.at(i).values[0]), 1234);
    QVERIFY(wait_until([&] { return window->plot()->graph(0)->dataCount() > 0; }, kLineMs));
    window->close();
}

QTEST_MAIN(TstDistanceTrend)
#include "tst_distance_trend.moc"
