// Page 2: switch output (threshold and polarity) and transmit frequency (automatic selection,
// custom divider, restore default, query). The rules live in ParameterMachine, which lives in
// the link thread: the page hands it the user's presses by synchronous calls and the copies of
// its controls by queued calls into that thread, and gets whole values back (a state, a
// FrequencyReport) through its own queued signals.
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "pages/language.h"
#include "pages/page.h"
#include "pages/parameters/parameter_machine.h"

class LinkThread;
class QLabel;
class SerialLink;
struct PageServices;

namespace Ui {
class ParameterPageForm;
}

class ParameterPage : public Page {
    Q_OBJECT
  public:
    // Uses the send flag, the port and the link, whether the port is open, the language the
    // texts are written in and the console.
    explicit ParameterPage(PageServices& services);
    ~ParameterPage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    std::vector<TextRow> text_rows() override;
    // Writes the page's texts in `language`: the fixed rows, the four buttons' captions from
    // what they offer, and the frequency status line from the operation's fields.
    void retranslate(int language) override;

    // What an operation button offers: to start its operation, or (running) to stop it or
    // show that it runs.
    enum class ButtonState { Idle, Running };
    ButtonState threshold_button() const { return threshold_button_; }
    ButtonState polarity_button() const { return polarity_button_; }
    ButtonState select_button() const { return select_button_; }
    ButtonState query_button() const { return query_button_; }

    // Handlers of the page's buttons and divider box.
    void start_threshold();
    void start_polarity();
    void apply_frequency();
    void start_frequency_query();
    void divider_changed();

    // Slots of the page's signals.
    void show_threshold_state(parameter_status::SwitchState state);
    void show_polarity_state(parameter_status::SwitchState state);
    void show_frequency(const FrequencyReport& report);
    void show_frequency_timeout(const FrequencyReport& report);

    // The machine, to be used in the link thread only.
    ParameterMachine& machine() { return machine_; }
    // The frequency operation as the page shows it now.
    const FrequencyReport& shown_frequency() const { return shown_frequency_; }

  signals:
    // Emitted from the link thread (replies, cycles) and the GUI thread (button presses, the
    // language pass); shown by the page's own slots in the GUI thread.
    void thresholdStateChanged(parameter_status::SwitchState state);
    void polarityStateChanged(parameter_status::SwitchState state);
    void frequencyChanged(const FrequencyReport& report);
    void frequencyTimedOut(const FrequencyReport& report);
    // The requests of the running operations that got no answer (link thread, when a count
    // changes): shown beside the status lines.
    void unansweredCounted(int switch_output, int frequency);

  public:
    // The counts beside the status lines (GUI thread; for tests). Empty: none.
    QString switch_unanswered_text() const;
    QString frequency_unanswered_text() const;

  private:
    // Link thread: tells the window the unanswered counts when they changed.
    void report_unanswered();
    // GUI thread: shows the counts beside the two status lines.
    void show_unanswered(int switch_output, int frequency);
    void start_switch_output(ParameterMachine::SwitchSetting which);
    void start_frequency(FrequencyMode run_mode);
    // Shows a switch-output state on the status line and `which`'s button.
    void show_switch_state(ParameterMachine::SwitchSetting which,
                           parameter_status::SwitchState state);
    void show(const parameter_status::FrequencyView& view);
    void end_frozen_frequency();
    // Runs `f` in the link thread after what was handed over before, without waiting.
    void hand_over(std::function<void()> f);
    bool port_open();
    int language() const;
    // The four buttons' captions from their states.
    void show_captions(int language);

    // The form, built by the constructor; ui_ names it.
    std::unique_ptr<Ui::ParameterPageForm> form_;
    Ui::ParameterPageForm& ui_;
    QPointer<QWidget> content_;
    ParameterFields fields_;  // the machine's (link thread)
    NotifyingFlag& send_enabled_;
    SerialLink& serial_link_;
    LinkThread& link_;
    std::function<bool()> port_open_;
    const Language& language_;
    std::function<void(const QString&)> console_;
    // One frame a second once a frequency operation has been started (set once, read by the
    // link thread).
    const double frequency_cycle_seconds_;
    ParameterMachine machine_;
    ButtonState threshold_button_ = ButtonState::Idle;
    ButtonState polarity_button_ = ButtonState::Idle;
    ButtonState select_button_ = ButtonState::Idle;  // applyFrequencyButton
    ButtonState query_button_ = ButtonState::Idle;   // queryFrequencyButton
    FrequencyReport shown_frequency_;                // the latest report shown
    bool frequency_cut_off_ = false;                 // the page ended the latest operation
    // While a frequency operation runs, looks now and then whether it can still end by itself
    // (the line may close under it).
    QTimer watch_;
    // Link thread: the counts last reported. GUI thread: the counts shown, and their labels.
    int reported_unanswered_[2] = {0, 0};
    int shown_unanswered_[2] = {0, 0};
    QLabel* switch_unanswered_label_ = nullptr;
    QLabel* frequency_unanswered_label_ = nullptr;
};
