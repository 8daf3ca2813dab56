#include "pages/wave/wave_plot.h"

#include <qcustomplot.h>

#include "frames/frames.h"

namespace {

// The canvas keeps its plot area at fixed fractions of its size: left 0.035, right 0.99,
// bottom 0.05, top 0.99.
class MyFigure : public QCustomPlot {
  public:
    using QCustomPlot::QCustomPlot;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        apply_margins(event->size());
        QCustomPlot::resizeEvent(event);
    }

  public:
    void apply_margins(const QSize& size) {
        const int w = size.width();
        const int h = size.height();
        axisRect()->setAutoMargins(QCP::msNone);
        axisRect()->setMargins(QMargins(static_cast<int>(0.035 * w), static_cast<int>(0.01 * h),
                                        static_cast<int>(0.01 * w), static_cast<int>(0.05 * h)));
    }
};

}  // namespace

WaveDarw::WaveDarw(QWidget* parent_widget) : QObject(parent_widget) {
    auto* figure = new MyFigure(parent_widget);
    figure->setObjectName(QStringLiteral("wave_canvas"));
    figure->setMinimumSize(400, 400);
    plot_ = figure;
    qRegisterMetaType<QVector<double>>("QVector<double>");
    connect(this, &WaveDarw::wave_refresh, this, &WaveDarw::draw_wave);
    setup_plot();
}

QWidget* WaveDarw::canvas() const {
    return plot_;
}

void WaveDarw::setup_plot() {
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
    for (int i = 0; i <= 16; ++i)
        xt->addTick(i * 20, QString::number(i));
    QSharedPointer<QCPAxisTickerText> yt(new QCPAxisTickerText);
    for (int i = 0; i <= 15; ++i)
        yt->addTick(i * 10, QString::number(i));
    plot_->xAxis->setTicker(xt);
    plot_->yAxis->setTicker(yt);
    static_cast<MyFigure*>(plot_)->apply_margins(plot_->size());
}

void WaveDarw::draw_wave(const QVector<double>& x, const QVector<double>& y) {
    setup_plot();
    if (!x.isEmpty()) {
        QCPGraph* graph = plot_->addGraph();
        graph->setData(x, y, true);
    }
    plot_->replot(QCustomPlot::rpImmediateRefresh);
}

QByteArray WaveDarw::getinfo_cmd(int address) const {
    return wave_decode::getinfo_cmd(static_cast<std::uint8_t>(address));
}

QByteArray WaveDarw::getwave_cmd(int address, int display_mode, int install_mode, int count) const {
    return wave_decode::getwave_cmd(static_cast<std::uint8_t>(address), display_mode, install_mode,
                                    count);
}

QByteArray WaveDarw::wave_cmd_send(int address, int install_mode) const {
    if (cmd_type.load() == 0)
        return getinfo_cmd(address);
    return getwave_cmd(address, wave_mode.load(), install_mode, wave_num.load());
}

std::optional<wave_decode::InfoRecord> WaveDarw::wave_info_process(const QByteArray& frame, int n) {
    auto info = wave_decode::info_record(frame.left(n));
    if (!info)
        return std::nullopt;
    cmd_type = 1;
    product_typeh = info->type_high;
    product_typel = info->type_low;
    return info;
}

std::optional<wave_decode::FiguresRecord> WaveDarw::wave_data_process(const QByteArray& frame,
                                                                      int n) {
    auto reply = wave_decode::wave_reply(frame.left(n), product_typeh.load(), product_typel.load());
    if (!reply)
        return std::nullopt;
    cmd_type = 0;
    emit wave_refresh(wave_decode::sample_indices(reply->samples.size()), reply->samples);
    return reply->figures;
}

WaveDarw::Verified WaveDarw::wave_verify(const QByteArray& buf, int count) {
    Verified result;
    const QByteArray frame = frames::adda_locate(count >= 0 ? buf.left(count) : buf);
    if (frame.isEmpty())
        return result;
    result.valid = true;
    result.figures = wave_data_process(frame, frame.size());
    result.info = wave_info_process(frame, frame.size());
    return result;
}
