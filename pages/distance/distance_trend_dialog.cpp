/*
 * Records timed distance readings and missing replies in a ring and shows them as a moving plot
 * with a statistics table. add_reading() and add_missing() only store; a timer redraws plot and
 * table from the ring while the window shows. Both take their time span from visible(), which
 * follows the clock when live and the plot's own axis while paused. A second set of sums runs
 * beside the ring for the figures since the last reset. CSV and picture exports are built in
 * memory and saved through one shared step.
 */
#include "pages/distance/distance_trend_dialog.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <algorithm>
#include <cmath>

#include "pages/texts.h"
#include "ui_distance_trend_dialog.h"

namespace {

constexpr int kTickMs = 100;            // plot redrawn ten times a second while it shows
constexpr int kTicksPerTable = 5;       // statistics twice a second
constexpr int kDefaultWindowIndex = 2;  // one minute

// window_seconds() uses the position in this list to pick the length from
// trend_record::window_lengths(), so the two lists must keep the same order.
const char* const kWindowKeys[] = {"10秒", "30秒", "1分钟", "5分钟", "10分钟", "30分钟", "1小时"};
// The order is that of the column numbers 0 to 9 that fill_table() writes to.
const char* const kHeaderKeys[] = {"通道",   "范围",   "读数",   "速率", "最小值",
                                   "最大值", "平均值", "标准差", "丢失", "丢失率"};

const QColor kChannelColours[] = {QColor(0, 90, 200), QColor(210, 60, 30), QColor(20, 150, 60),
                                  QColor(150, 60, 180)};

QString tr_text(const char* key, int language) {
    return texts::text_for(QString::fromUtf8(key), language);
}

// Local time as fourteen digits, without separators such as the colon that a file name could
// refuse; names sort by time.
QString time_stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

}  // namespace

DistanceTrendDialog::DistanceTrendDialog(QWidget* parent, std::function<double()> clock)
    : QDialog(parent),
      form_(std::make_unique<Ui::DistanceTrendDialog>()),
      ui_(*form_),
      clock_(std::move(clock)) {
    ui_.setupUi(this);
    // A window of its own beside the main window, which stays in use.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);

    plot_ = new QCustomPlot(ui_.trendPlotHolder);
    plot_->setObjectName(QStringLiteral("trendPlot"));
    plot_->setMinimumSize(300, 200);
    auto* grid = new QGridLayout(ui_.trendPlotHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(plot_, 0, 0);
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss"));
    // The ticker reads axis values as seconds since the epoch, so the clock and the sample times
    // must be in that unit.
    plot_->xAxis->setTicker(ticker);
    // Only the time axis can be dragged and zoomed, since draw() sets the distance axis itself.
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->legend->setVisible(true);
    // One graph for each possible channel is made here once; the other methods reach them by
    // index, and set_channels() only hides or shows them.
    for (int c = 0; c < trend_record::kChannels; ++c) {
        QCPGraph* graph = plot_->addGraph();
        graph->setPen(QPen(kChannelColours[c], 1.5));
    }
    // While paused the user drags and zooms the time axis; what comes into view is thinned
    // anew.
    connect(plot_->xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
            [this](const QCPRange&) {
                // draw() moves this axis itself when live, which fires this signal again; the two
                // tests keep that from starting a second draw inside the first.
                if (paused_ && !drawing_)
                    draw();
            });

    plot_->legend->setBrush(QColor(255, 255, 255, 200));
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    // Compact rows, so that the two rows of each of four channels show without scrolling.
    QTableWidget* table = ui_.trendStatisticsTable;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    const int row_height = fontMetrics().height() + 6;
    table->verticalHeader()->setDefaultSectionSize(row_height);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int table_height = table->horizontalHeader()->sizeHint().height() +
                             2 * trend_record::kChannels * row_height + 2 * table->frameWidth();
    ui_.trendSplitter->setSizes({height() - table_height, table_height});
    for (const char* key : kWindowKeys)
        ui_.windowLengthBox->addItem(QString::fromUtf8(key));
    ui_.windowLengthBox->setCurrentIndex(kDefaultWindowIndex);

    // activated comes only from the user's choice, so setting the index in code does not set off a
    // redraw.
    connect(ui_.windowLengthBox, QOverload<int>::of(&QComboBox::activated), this,
            &DistanceTrendDialog::window_length_chosen);
    connect(ui_.trendPauseButton, &QPushButton::clicked, this, [this] { set_paused(!paused_); });
    connect(ui_.statisticsResetButton, &QPushButton::clicked, this,
            &DistanceTrendDialog::reset_statistics);
    connect(ui_.exportCsvButton, &QPushButton::clicked, this,
            &DistanceTrendDialog::choose_csv_file);
    connect(ui_.exportPngButton, &QPushButton::clicked, this,
            &DistanceTrendDialog::choose_png_file);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &DistanceTrendDialog::tick);
    // Needs the graphs made above, because it sets their visibility and draws at once.
    set_channels(1);
    retranslate();
}

DistanceTrendDialog::~DistanceTrendDialog() = default;

// Only the first call counts: it fixes the start that the rates and the CSV export are measured
// from. Opening the window or storing the first sample makes that call, whichever comes first.
void DistanceTrendDialog::start_recording(double time) {
    if (recording_)
        return;
    recording_ = true;
    started_at_ = reset_at_ = time;
}

void DistanceTrendDialog::open_window() {
    start_recording(clock_());
    show();
    raise();
    activateWindow();
    timer_.start();
    refresh();
}

// Samples are dropped until recording has begun or page_reads_ is set. Pausing is not looked at,
// so the ring goes on filling while the view stands still.
void DistanceTrendDialog::add_reading(double time, const std::array<int, 4>& values) {
    if (!recording_ && !page_reads_)
        return;
    start_recording(time);
    trend_record::Sample sample;
    sample.time = time;
    // The ring keeps 16 bits per value; a reading of 70000 is stored as 65535 instead of wrapping
    // round to 4464.
    for (std::size_t c = 0; c < values.size(); ++c)
        sample.values[c] = static_cast<std::uint16_t>(std::clamp(values[c], 0, 65535));
    ring_.append(sample);
    // Added up as it arrives, so the figures since the reset do not depend on what the ring still
    // holds.
    since_reset_.add_reading(values);
}

void DistanceTrendDialog::add_missing(double time) {
    if (!recording_ && !page_reads_)
        return;
    start_recording(time);
    trend_record::Sample sample;
    sample.time = time;
    // The gap takes its own place in the ring, so that a lost reply can be counted in the time
    // window where it happened.
    sample.missing = true;
    ring_.append(sample);
    since_reset_.add_missing();
}

void DistanceTrendDialog::set_channels(int count) {
    channels_ = std::clamp(count, 1, trend_record::kChannels);
    for (int c = 0; c < trend_record::kChannels; ++c) {
        QCPGraph* graph = plot_->graph(c);
        // A hidden graph would still keep its legend entry, so that is added or removed
        // separately.
        graph->setVisible(c < channels_);
        if (c < channels_)
            graph->addToLegend();
        else
            graph->removeFromLegend();
    }
    // Channel c, counted from 0, has row 2 * c for the window in view and row 2 * c + 1 for the
    // time since the reset.
    ui_.trendStatisticsTable->setRowCount(2 * channels_);
    refresh();
}

void DistanceTrendDialog::set_language(int language) {
    language_ = language;
    retranslate();
}

void DistanceTrendDialog::retranslate() {
    setWindowTitle(tr_text("趋势图", language_));
    ui_.windowLengthLabel->setText(tr_text("时间窗口", language_));
    const int position = ui_.windowLengthBox->currentIndex();
    for (int i = 0; i < ui_.windowLengthBox->count(); ++i)
        ui_.windowLengthBox->setItemText(i, tr_text(kWindowKeys[i], language_));
    ui_.windowLengthBox->setCurrentIndex(position);
    ui_.trendPauseButton->setText(tr_text(paused_ ? "继续" : "暂停", language_));
    ui_.statisticsResetButton->setText(tr_text("统计复位", language_));
    ui_.exportCsvButton->setText(tr_text("导出CSV", language_));
    ui_.exportPngButton->setText(tr_text("导出图片", language_));
    QStringList headers;
    for (const char* key : kHeaderKeys)
        headers << tr_text(key, language_);
    ui_.trendStatisticsTable->setColumnCount(headers.size());
    ui_.trendStatisticsTable->setHorizontalHeaderLabels(headers);
    plot_->xAxis->setLabel(tr_text("时间(时分秒)", language_));
    plot_->yAxis->setLabel(tr_text("距离(mm)", language_));
    for (int c = 0; c < trend_record::kChannels; ++c)
        plot_->graph(c)->setName(tr_text("通道", language_) + QLatin1Char(' ') +
                                 QString::number(c + 1));
    // A status line keeps the language it was written in until the next export.
    refresh();
}

double DistanceTrendDialog::window_seconds() const {
    const QVector<int>& lengths = trend_record::window_lengths();
    // currentIndex() is -1 when nothing is selected; the clamp then gives the first length.
    const int index = std::clamp(ui_.windowLengthBox->currentIndex(), 0, lengths.size() - 1);
    return lengths.at(index);
}

std::pair<double, double> DistanceTrendDialog::visible() const {
    if (paused_)
        return {plot_->xAxis->range().lower, plot_->xAxis->range().upper};
    const double now = clock_();
    return {now - window_seconds(), now};
}

// Pausing freezes the range last drawn, because visible() then reads it back from the axis.
// Resuming drops any dragged or zoomed view, as the next draw sets the range from the clock again.
void DistanceTrendDialog::set_paused(bool paused) {
    paused_ = paused;
    plot_->setInteractions(paused ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
    ui_.trendPauseButton->setText(tr_text(paused_ ? "继续" : "暂停", language_));
    refresh();
}

void DistanceTrendDialog::window_length_chosen(int) {
    if (paused_) {
        // The view keeps its right edge and takes the new length.
        const double right = plot_->xAxis->range().upper;
        plot_->xAxis->setRange(right - window_seconds(), right);
    }
    refresh();
}

void DistanceTrendDialog::reset_statistics() {
    // The new sums cover all four channels even if fewer are shown, so a channel shown later has
    // its figures from the reset on.
    since_reset_ = distance_statistics::ReadingSums(trend_record::kChannels);
    reset_at_ = clock_();
    fill_table();
}

void DistanceTrendDialog::tick() {
    if (!isVisible()) {
        // A hidden window needs no redrawing; open_window() starts the timer again. Storing
        // samples does not depend on the timer.
        timer_.stop();
        return;
    }
    // A long window moves by one pixel column in seconds: it is redrawn when it has moved by
    // about one (ten times a second at most, once a second at least).
    const double now = clock_();
    // With a plot 600 pixels wide, one minute gives 0.1 s per column, while one hour gives 6 s,
    // which is cut to 1 s. The lower limit of 0.09 s lies just under the timer's 100 ms, so a tick
    // that comes slightly early still draws.
    const double column_seconds = window_seconds() / std::max(100, plot_->axisRect()->width());
    if (!paused_ && now - drawn_at_ >= std::clamp(column_seconds, 0.09, 1.0))
        draw();
    // The table is filled while paused too: the rows since the reset keep changing although the
    // view does not.
    if (++ticks_ % kTicksPerTable == 0)
        fill_table();
}

void DistanceTrendDialog::refresh() {
    draw();
    fill_table();
}

void DistanceTrendDialog::draw() {
    drawing_ = true;
    drawn_at_ = clock_();
    const auto [from, to] = visible();
    if (!paused_)
        plot_->xAxis->setRange(from, to);
    // The lower limit keeps a usable number of columns when the plot is very narrow or has no
    // proper size yet.
    const int columns = std::max(100, plot_->axisRect()->width());
    const QVector<trend_record::Series> lines =
        trend_record::thin(ring_, channels_, from, to, columns);
    // Starting at plus and minus infinity leaves low above high when no value is in view, and the
    // distance axis then keeps its last range.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int c = 0; c < lines.size(); ++c) {
        // The last argument tells the plot that the x values already ascend, so it skips sorting
        // them.
        plot_->graph(c)->setData(lines[c].x, lines[c].y, true);
        for (int i = 0; i < lines[c].x.size(); ++i) {
            const double x = lines[c].x[i];
            const double y = lines[c].y[i];
            // NaN is no distance, and points outside the window are drawn but must not stretch the
            // distance axis.
            if (std::isnan(y) || x < from || x > to)
                continue;
            low = std::min(low, y);
            high = std::max(high, y);
        }
    }
    // The distance axis follows what is in view, with a little room above and below.
    if (low <= high) {
        // Values from 100 to 300 give a margin of 10 and an axis from 90 to 310; a flat line at
        // 250 gets 249 to 251 instead of a range of no height.
        const double margin = std::max(1.0, (high - low) * 0.05);
        plot_->yAxis->setRange(low - margin, high + margin);
    }
    // A queued replot waits for the event loop, so several draws in a row cost one painting.
    plot_->replot(QCustomPlot::rpQueuedReplot);
    drawing_ = false;
}

void DistanceTrendDialog::fill_table() {
    const auto [from, to] = visible();
    // The window's figures from the readings in view.
    distance_statistics::ReadingSums in_view(channels_);
    // The next number above `to` is searched for, so a sample taken exactly at the right edge
    // still counts.
    const long long end = ring_.first_at_or_after(std::nextafter(to, to + 1));
    for (long long i = ring_.first_at_or_after(from); i < end; ++i) {
        const trend_record::Sample& s = ring_.at(i);
        if (s.missing) {
            in_view.add_missing();
        } else {
            in_view.add_reading({s.values[0], s.values[1], s.values[2], s.values[3]});
        }
    }
    const double now = clock_();
    // Only the part of the window since recording began counts: 10 s after the start, a one minute
    // window divides its readings by 10, not by 60. A view wholly outside that time gives 0, and
    // figures() then reports a rate of 0.
    const double view_seconds = std::max(0.0, std::min(to, now) - std::max(from, started_at_));
    distance_statistics::ReadingSums since = since_reset_;
    // The channel count is narrowed on a copy, so the sums of hidden channels stay in
    // since_reset_.
    since.channels = channels_;
    const QVector<distance_statistics::ChannelFigures> rows[2] = {
        distance_statistics::figures(in_view, view_seconds),
        distance_statistics::figures(since, std::max(0.0, now - reset_at_))};
    const char* const scopes[2] = {"窗口内", "复位以来"};
    QTableWidget* table = ui_.trendStatisticsTable;
    // Makes each cell's item once and then changes its text only when it differs, which spares
    // repainting cells that stay the same.
    auto put = [table](int row, int column, const QString& text) {
        QTableWidgetItem* item = table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, item);
        }
        if (item->text() != text)
            item->setText(text);
    };
    const QString none = QStringLiteral("-");
    for (int c = 0; c < channels_; ++c) {
        for (int scope = 0; scope < 2; ++scope) {
            const distance_statistics::ChannelFigures& f = rows[scope].at(c);
            const int row = 2 * c + scope;
            // Without readings the figures hold zeros, which would look like a measured distance
            // of 0, so a dash is shown.
            const bool any = f.readings > 0;
            put(row, 0, QString::number(f.channel));
            put(row, 1, tr_text(scopes[scope], language_));
            put(row, 2, QString::number(f.readings));
            put(row, 3, QString::number(f.rate, 'f', 1));
            put(row, 4, any ? QString::number(f.min) : none);
            put(row, 5, any ? QString::number(f.max) : none);
            put(row, 6, any ? QString::number(f.mean, 'f', 1) : none);
            put(row, 7, any ? QString::number(f.stddev, 'f', 2) : none);
            put(row, 8, QString::number(f.missing));
            put(row, 9, QString::number(100.0 * f.missing_share, 'f', 1) + QLatin1Char('%'));
        }
    }
}

void DistanceTrendDialog::report(bool ok, const QString& path, const QString& error) {
    ui_.trendStatusLabel->setText(ok ? tr_text("已保存", language_) + path
                                     : tr_text("保存失败", language_) + path +
                                           QStringLiteral(" (") + error + QLatin1Char(')'));
}

bool DistanceTrendDialog::save_whole(const QString& path,
                                     const std::function<bool(QIODevice&)>& write) {
    // Made in memory first: the file is then saved whole, every step checked, or not at all
    // (a failed save leaves any earlier file as it was, and a device at the path as it is).
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // If the writer fails, this returns before the path is touched.
    if (!buffer.open(QIODevice::WriteOnly) || !write(buffer)) {
        report(false, path,
               language_ == 0 ? QStringLiteral("无法生成文件内容")
                              : QStringLiteral("the file's content could not be made"));
        return false;
    }
    buffer.close();
    const whole_file::Outcome saved = whole_file::save(path, bytes, *file_calls_);
    report(saved.ok, path, saved.ok ? QString() : whole_file::reason_text(saved, language_));
    return saved.ok;
}

bool DistanceTrendDialog::export_csv(const QString& path) {
    return save_whole(path, [this](QIODevice& file) {
        // The time span in view is not passed on, so zooming or pausing does not narrow the
        // export.
        return trend_record::write_csv(file, ring_, channels_, started_at_);
    });
}

bool DistanceTrendDialog::export_png(const QString& path) {
    // Renders the plot at its present size and range, so a paused and zoomed view is exported as
    // the user set it.
    const QPixmap picture = plot_->toPixmap();
    return save_whole(path, [&picture](QIODevice& file) { return picture.save(&file, "PNG"); });
}

void DistanceTrendDialog::choose_csv_file() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr_text("导出CSV", language_), QStringLiteral("trend_%1.csv").arg(time_stamp()),
        QStringLiteral("CSV (*.csv)"));
    // The path is empty when the user cancels; nothing is saved then and the status line stays as
    // it was.
    if (!path.isEmpty())
        export_csv(path);
}

void DistanceTrendDialog::choose_png_file() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr_text("导出图片", language_), QStringLiteral("trend_%1.png").arg(time_stamp()),
        QStringLiteral("PNG (*.png)"));
    if (!path.isEmpty())
        export_png(path);
}
