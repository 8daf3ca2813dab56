/*
 * Draws the waveform over a grid whose ranges, ticks and margins are the same for every reply. The
 * constructor sets up the canvas and lays it out in the holder; draw_wave runs the same setup
 * again before adding its curve, so nothing of the previous one remains.
 */
#include "pages/wave/wave_plot.h"

#include <qcustomplot.h>

#include <QGridLayout>

namespace {

// The canvas keeps its plot area at fixed fractions of its size: left 0.035, right 0.99,
// bottom 0.05, top 0.99.
class FixedMarginPlot : public QCustomPlot {
  public:
    using QCustomPlot::QCustomPlot;

    // Example: a canvas of 1000 x 500 gets margins of 35 left, 5 top, 10 right and 25 bottom.
    // Automatic margins must be off, or the plot would replace these with its own, fitted to the
    // tick labels.
    void apply_margins(const QSize& size) {
        const int w = size.width();
        const int h = size.height();
        axisRect()->setAutoMargins(QCP::msNone);
        axisRect()->setMargins(QMargins(static_cast<int>(0.035 * w), static_cast<int>(0.01 * h),
                                        static_cast<int>(0.01 * w), static_cast<int>(0.05 * h)));
    }

  protected:
    // Margins come first because the base class lays out and repaints with them.
    void resizeEvent(QResizeEvent* event) override {
        apply_margins(event->size());
        QCustomPlot::resizeEvent(event);
    }
};

}  // namespace

WavePlot::WavePlot(QWidget& holder) {
    auto* figure = new FixedMarginPlot(&holder);
    figure->setObjectName(QStringLiteral("wave_canvas"));
    figure->setMinimumSize(400, 400);
    plot_ = figure;
    setup_plot();
    auto* grid = new QGridLayout(&holder);
    grid->addWidget(plot_, 0, 0);
}

void WavePlot::setup_plot() {
    plot_->clearGraphs();
    plot_->plotLayout()->setRowSpacing(0);
    plot_->plotLayout()->setColumnSpacing(0);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        QPen grid(QColor(160, 160, 160), 0, Qt::DotLine);
        axis->grid()->setPen(grid);
        axis->grid()->setVisible(true);
    }
    plot_->xAxis->setRange(0, 320);
    plot_->yAxis->setRange(0, 150);
    QSharedPointer<QCPAxisTickerText> xt(new QCPAxisTickerText);
    // Labels count divisions, not samples: the tick at 160 reads 8.
    for (int i = 0; i <= 16; ++i)
        xt->addTick(i * 20, QString::number(i));
    QSharedPointer<QCPAxisTickerText> yt(new QCPAxisTickerText);
    for (int i = 0; i <= 15; ++i)
        yt->addTick(i * 10, QString::number(i));
    plot_->xAxis->setTicker(xt);
    plot_->yAxis->setTicker(yt);
    // The cast holds because plot_ is only ever given a FixedMarginPlot.
    static_cast<FixedMarginPlot*>(plot_)->apply_margins(plot_->size());
}

void WavePlot::draw_wave(const QVector<double>& x, const QVector<double>& y) {
    setup_plot();
    if (!x.isEmpty()) {
        QCPGraph* graph = plot_->addGraph();
        // The last argument says x is already ascending, so the graph does not sort it; callers
        // must keep to that.
        graph->setData(x, y, true);
    }
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}
