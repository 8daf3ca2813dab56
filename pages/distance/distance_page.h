// Page 0: live distance in seven protocols. Toward the link the page is the executor of its
// DistanceMachine: its cycle and reply steps run in the link thread, hand the machine the
// protocol dialog's published settings (one whole value) and carry out what it gives: the
// command goes out as the step's send effect, a reading reaches the displays through the
// link's hand-off (only the latest one per screen refresh) and distancesChanged, and every
// reading and missing reply reaches the trend window. The self-sending protocols are framed by
// their structure, so a sensor sending faster than the quiet gap still gives every reading.
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <memory>

#include "pages/distance/distance_machine.h"
#include "pages/distance/distance_protocol_dialog.h"
#include "pages/distance/distance_trend_dialog.h"
#include "pages/page.h"

class LinkHandOff;
class QLabel;
struct PageServices;

namespace Ui {
class DistancePageForm;
}

class DistancePage : public Page {
    Q_OBJECT
  public:
    // Uses the window (the protocol dialog opens centred over it, the trend window is its
    // child), the send flag, the hand-off (readings to the GUI thread), the console, the link
    // (woken when a deadline moved) and the clock (the time of each reading).
    explicit DistancePage(PageServices& services);
    ~DistancePage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    stream_frames::StreamLayout stream_layout() const override;
    bool logs_traffic() const override { return true; }
    TrafficLogTarget log_target() const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    std::vector<SettingsRow> settings_rows() override;
    void settings_loaded() override;
    std::vector<TextRow> text_rows() override;
    void retranslate(int language) override;
    // A sensor that answered in one of the protocols: chosen in the protocol dialog, with its
    // address.
    bool use_sensor(const FoundSensor& sensor) override;

    DistanceProtocolDialog& protocol_dialog() { return dialog_; }

    // Cycles without a reading after which the displays are shown as old.
    static constexpr int kStaleCycles = 3;
    // Greys the displays when no reading came for kStaleCycles cycles (a timer calls it while
    // the page has readings to show). Returns whether they are shown as old.
    bool check_staleness();
    bool displays_stale() const { return stale_; }
    DistanceTrendDialog& trend_dialog() { return *trend_; }

  signals:
    // The latest reading for the four displays (emitted in the GUI thread as it is shown).
    void distancesChanged(int data1, int data2, int data3, int data4);
    // Every reading, with the time it arrived (the latest one may be shown before the others
    // are recorded; none is left out).
    void readingTaken(double time, int data1, int data2, int data3, int data4);
    // A command sent at `time` got no reading before the next one went out.
    void replyMissing(double time);

  private:
    // The reading taken at `time` on the displays.
    void show_distances(double time, int data1, int data2, int data3, int data4);
    // Shows the first `count` displays and hides the others.
    void show_display_count(int count);
    void mark_displays(bool stale);

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::DistancePageForm> form_;
    Ui::DistancePageForm& ui_;
    QPointer<QWidget> content_;
    DistanceProtocolDialog dialog_;
    DistanceMachine machine_;  // link thread
    LinkHandOff& hand_off_;
    std::function<double()> clock_;
    QPointer<DistanceTrendDialog> trend_;  // a window of its own, child of the main window
    bool shown_ = false;                   // the displays show shown_values_
    int shown_values_[4] = {0, 0, 0, 0};
    // GUI thread: when the reading shown was taken, and whether the displays are greyed.
    std::optional<double> shown_at_;
    bool stale_ = false;
    int language_ = 0;
    QTimer stale_watch_;
    QLabel* units_[4] = {};  // "mm" beside each display
};
