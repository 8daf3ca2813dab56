// The waveform page's plot: a fixed 16 x 15 grid over 320 samples and 150 levels, redrawn
// whole for every waveform reply. GUI thread only.
#pragma once

#include <QVector>

class QCustomPlot;
class QWidget;

class WavePlot {
  public:
    // Builds the canvas (object name "wave_canvas") and lets it fill `holder`.
    explicit WavePlot(QWidget& holder);

    QCustomPlot* canvas() const { return plot_; }

    // Clears the plot, draws one line through the points and paints at once.
    void draw_wave(const QVector<double>& x, const QVector<double>& y);

  private:
    void setup_plot();

    QCustomPlot* plot_ = nullptr;  // owned by its holder
};
