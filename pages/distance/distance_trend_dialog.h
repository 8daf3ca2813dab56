// The distance trend window: each channel's distance over a sliding window of time (10 s up to
// an hour), its statistics over the visible window and since the last reset, and its export
// as CSV and PNG. Opened from the distance page's "趋势图" button; resizable and non-modal, so
// the page stays in use beside it.
//
// It records every reading and missing reply the page hands it from the page's first one on
// (opened later, it shows what came before), in a ring of bounded size (trend_record::Ring), and draws at most a few points per pixel
// column, so an hour draws as fast as ten seconds. Time comes from the program's clock.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "link/whole_file.h"
#include "pages/distance/distance_statistics.h"
#include "pages/distance/trend_record.h"

class QIODevice;

class QCustomPlot;

namespace Ui {
class DistanceTrendDialog;
}

class DistanceTrendDialog : public QDialog {
    Q_OBJECT
  public:
    // `clock` gives the program's time in seconds, the time the readings carry.
    DistanceTrendDialog(QWidget* parent, std::function<double()> clock);
    ~DistanceTrendDialog() override;

    // Shows the window and brings it to the front (recording starts now, unless the page's
    // readings already started it).
    void open_window();
    bool recording() const { return recording_; }

    // The page became current, where it reads: its readings are recorded from the first one on,
    // whether the window is open or not.
    void page_reads() { page_reads_ = true; }
    // A reading of the page, taken at `time` (once the page reads or the window opened, the
    // first one starts the recording).
    void add_reading(double time, const std::array<int, 4>& values);
    // A command of the page that got no reading; `time` is when it went out.
    void add_missing(double time);
    // The channels the page shows (1 to 4).
    void set_channels(int count);
    // 0 Chinese, 1 English.
    void set_language(int language);

    // Writes the record as CSV, or the plot as PNG, to `path` (whole or not at all); the
    // window's status line tells where it went or why it failed.
    bool export_csv(const QString& path);
    bool export_png(const QString& path);
    // The calls the exports save through (a test fails them; the system's by default).
    void use_file_calls(const whole_file::FileCalls& calls) { file_calls_ = &calls; }

    // Redraws the plot and the statistics now (a timer does it ten times a second while the
    // window shows).
    void refresh();

    const trend_record::Ring& record() const { return ring_; }
    QCustomPlot* plot() const { return plot_; }

  private:
    // The record starts at `time`, unless it has started already.
    void start_recording(double time);
    void retranslate();
    void set_paused(bool paused);
    void window_length_chosen(int index);
    void reset_statistics();
    void choose_csv_file();
    void choose_png_file();
    void tick();
    void draw();
    void fill_table();
    void report(bool ok, const QString& path, const QString& error);
    // Makes the file's bytes with `write`, then saves them whole (whole_file::save).
    bool save_whole(const QString& path, const std::function<bool(QIODevice&)>& write);
    double window_seconds() const;
    // The stretch of time on screen.
    std::pair<double, double> visible() const;

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::DistanceTrendDialog> form_;
    Ui::DistanceTrendDialog& ui_;
    QCustomPlot* plot_ = nullptr;  // owned by its holder
    std::function<double()> clock_;
    QTimer timer_;
    trend_record::Ring ring_;
    distance_statistics::ReadingSums since_reset_{4};
    double reset_at_ = 0.0;
    double started_at_ = 0.0;
    double drawn_at_ = 0.0;  // when the plot was last drawn
    bool recording_ = false;
    bool page_reads_ = false;
    bool paused_ = false;
    bool drawing_ = false;
    int channels_ = 1;
    int language_ = 0;
    int ticks_ = 0;
    const whole_file::FileCalls* file_calls_ = &whole_file::system_calls();
};
