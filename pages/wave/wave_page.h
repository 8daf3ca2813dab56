// Page 5: the sensor's identity, figures and echo waveform. While the page shows, the link
// thread sends one request a second, alternating information and waveform, and decodes the
// replies; the records and the samples cross to the GUI thread through the page's signals.
#pragma once

#include <QPointer>
#include <QVector>
#include <atomic>
#include <memory>

#include "pages/page.h"
#include "pages/wave/wave_requester.h"
#include "ui_wave_page.h"

class NotifyingFlag;
class WavePlot;

class WavePage : public Page {
    Q_OBJECT
  public:
    // `language` is the window's current language (0 Chinese, 1 English).
    WavePage(NotifyingFlag& send_enabled, const std::atomic<int>& language);
    ~WavePage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return 1.0; }
    // The waveform reply is long and may pause inside; 0.15 s ends it.
    double gap_seconds() const override { return 0.15; }
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab5标题"); }
    std::vector<TextRow> text_rows() override;

    // The request side and the plot, for tests.
    WaveRequester& requester() { return requester_; }
    WavePlot& plot() { return *plot_; }

    // Copies of the address box (-1 while it holds no address 0..255) and the install-mode
    // box, kept current by the GUI thread for the link thread.
    std::atomic<int> address{255};
    std::atomic<int> install_mode{0};

  signals:
    // From the link thread, in the order of a reply: the samples, then the figures (with the
    // product type low byte they were decoded with); or the information record.
    void samplesReceived(const QVector<double>& x, const QVector<double>& y);
    void figuresReceived(const wave_decode::FiguresRecord& figures, int type_low);
    void infoReceived(const wave_decode::InfoRecord& info);

  private:
    void show_figures(const wave_decode::FiguresRecord& figures, int type_low);
    void show_info(const wave_decode::InfoRecord& info);
    // Display modes and pages of the "最大化" mode.
    void smart_mode_toggled(bool checked);
    void compressed_mode_toggled(bool checked);
    void maximised_mode_toggled(bool checked);
    void previous_window();
    void next_window();
    void take_address(const QString& text);
    void set_display_mode(int mode, int window_page);

    Ui::WavePageForm ui_;
    QPointer<QWidget> content_;  // the tab widget owns it once the shell has inserted it
    std::unique_ptr<WavePlot> plot_;
    WaveRequester requester_;
    NotifyingFlag& send_enabled_;
    const std::atomic<int>& language_;
};
