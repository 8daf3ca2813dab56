// The waveform controller of page 5: requests, decoding and the plot canvas.
#pragma once

#include <QObject>
#include <QVector>
#include <atomic>

// Declares the plot widget's owner-side interface: request settings held as atomics, plus a signal
// and a slot that both carry a waveform as paired x and y vectors.
class QCustomPlot;
class QWidget;

class WaveDarw : public QObject {
    Q_OBJECT
  public:
    explicit WaveDarw(QWidget* parent_widget);

    QWidget* canvas() const;

    // Each setting is atomic alone; a reader may see a new wave_num beside an old wave_mode.
    std::atomic<int> cmd_type{0};
    std::atomic<int> product_typeh{1};
    std::atomic<int> product_typel{1};
    std::atomic<int> wave_num{320};
    std::atomic<int> wave_mode{0};
    std::atomic<int> wave_ctrl_cnt{0};

  public slots:
    void draw_wave(const QVector<double>& x, const QVector<double>& y);

  signals:
    void wave_refresh(const QVector<double>& x, const QVector<double>& y);

  private:
    void setup_plot();

    QCustomPlot* plot_ = nullptr;
};
