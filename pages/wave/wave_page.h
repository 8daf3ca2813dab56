// Page 5: the sensor's identity, figures and echo waveform. While the page shows, the link
// thread sends one request a second, alternating information and waveform, and decodes the
// replies (the page executes its WaveRequester there); the boxes reach the requester as one
// published WaveRequest, the records and the samples come back through the page's signals.
#pragma once

#include <QPointer>
#include <QVector>
#include <memory>

#include "link/shared_value.h"
#include "pages/language.h"
#include "pages/page.h"
#include "pages/wave/wave_requester.h"
#include "pages/wave/wave_view_text.h"

class NotifyingFlag;
class QLabel;
class WavePlot;
struct PageServices;

namespace Ui {
class WavePageForm;
}

class WavePage : public Page {
    Q_OBJECT
  public:
    // Uses the send flag and the window's language.
    explicit WavePage(PageServices& services);
    ~WavePage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return cycle_seconds_; }
    // The waveform reply is long and may pause inside; 0.15 s ends it.
    double gap_seconds() const override { return 0.15; }
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    // A sensor that answered the information request.
    bool use_sensor(const FoundSensor& sensor) override { return sensor.answers_information; }
    std::vector<TextRow> text_rows() override;
    void retranslate(int language) override;
    void link_lost() override;
    void port_closed_by_user(bool current) override;

    // The reply the page waits for: none, the sensor's information, or its waveform.
    enum class Awaiting { Nothing = 0, Information = 1, Waveform = 2 };
    // The note over the plot (GUI thread; for tests): empty while nothing is awaited.
    QString awaiting_note() const;

    // The request side and the plot, for tests.
    WaveRequester& requester() { return requester_; }
    WavePlot& plot() { return *plot_; }
    // What the boxes ask for, as published to the link thread (GUI thread).
    const WaveRequest& request() const { return request_; }
    // The display mode chosen and the page of the maximised mode (GUI thread).
    wave_view::DisplayMode display_mode() const { return {request_.display_mode, window_page_}; }

  signals:
    // From the link thread, in the order of a reply: the samples, then the figures (with the
    // product type low byte they were decoded with); or the information record.
    void samplesReceived(const QVector<double>& x, const QVector<double>& y);
    void figuresReceived(const wave_decode::FiguresRecord& figures, int type_low);
    void infoReceived(const wave_decode::InfoRecord& info);
    // A request went out while the one before is still unanswered, or an information request
    // before any information came (Awaiting as a number); Nothing at each reply (link thread).
    void awaitingChanged(int awaiting);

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
    void publish();
    // Link thread: tells the window what the page now waits for.
    void report_awaiting(Awaiting awaiting);
    // GUI thread: the note over the plot.
    void show_awaiting(Awaiting awaiting);

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::WavePageForm> form_;
    Ui::WavePageForm& ui_;
    QPointer<QWidget> content_;  // the tab widget owns it once the shell has inserted it
    std::unique_ptr<WavePlot> plot_;
    WaveRequester requester_;  // link thread
    WaveRequest request_;      // GUI thread
    int window_page_ = 0;      // GUI thread
    SharedValue<WaveRequest> published_;
    NotifyingFlag& send_enabled_;
    const Language& language_;
    const double cycle_seconds_;  // set once, read by the link thread
    // Link thread: whether a request went out and had no reply yet, and whether an
    // information reply ever came.
    bool request_unanswered_ = false;
    bool information_seen_ = false;
    // GUI thread: the note over the plot and what it says.
    QLabel* awaiting_label_ = nullptr;
    Awaiting shown_awaiting_ = Awaiting::Nothing;
};
