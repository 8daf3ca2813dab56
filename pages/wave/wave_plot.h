// The waveform controller of page 5: requests, decoding and the plot canvas.
//
// The request and decoding side runs in the link thread (it alone writes cmd_type and the
// product type); the GUI thread writes the display mode. Each field is one atomic integer.
// The samples reach the plot through wave_refresh, which Qt queues to the GUI thread where
// this object lives; draw_wave runs only there.
#pragma once

#include <QObject>
#include <QVector>
#include <atomic>
#include <optional>

#include "frames/wave_decode.h"

class QCustomPlot;
class QWidget;

class WaveDarw : public QObject {
    Q_OBJECT
  public:
    explicit WaveDarw(QWidget* parent_widget);

    QWidget* canvas() const;

    // ---- link thread ----

    QByteArray getinfo_cmd(int address) const;
    QByteArray getwave_cmd(int address, int display_mode, int install_mode, int count) const;
    // The next request of the alternation: information while cmd_type is 0, else waveform
    // with the current display mode and sample count.
    QByteArray wave_cmd_send(int address, int install_mode) const;
    // An information reply: moves the alternation on and keeps the product type.
    std::optional<wave_decode::InfoRecord> wave_info_process(const QByteArray& frame, int n);
    // A waveform reply: moves the alternation on, emits the samples, returns the figures.
    std::optional<wave_decode::FiguresRecord> wave_data_process(const QByteArray& frame, int n);

    struct Verified {
        bool valid = false;  // a checked AD DA frame was found
        std::optional<wave_decode::FiguresRecord> figures;
        std::optional<wave_decode::InfoRecord> info;
    };
    // Finds the first AD DA frame in the first `count` bytes of `buf` and decodes it.
    Verified wave_verify(const QByteArray& buf, int count);

    std::atomic<int> cmd_type{0};
    std::atomic<int> product_typeh{1};
    std::atomic<int> product_typel{1};
    std::atomic<int> wave_num{320};
    std::atomic<int> wave_mode{0};
    std::atomic<int> wave_ctrl_cnt{0};

  public slots:
    // GUI thread: clears the plot, draws one line through the points and paints at once.
    void draw_wave(const QVector<double>& x, const QVector<double>& y);

  signals:
    void wave_refresh(const QVector<double>& x, const QVector<double>& y);

  private:
    void setup_plot();

    QCustomPlot* plot_ = nullptr;
};
