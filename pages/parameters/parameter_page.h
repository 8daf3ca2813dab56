// Page 2: switch output (threshold and polarity) and transmit frequency (automatic selection,
// custom divider, restore default, query). The rules live in ParameterMachine; this object
// builds the page from its form and connects the rules to the widgets, the link and its own
// signals.
#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>

#include "pages/page.h"
#include "pages/parameters/parameter_machine.h"
#include "ui_parameter_page.h"

class LinkThread;
class SerialLink;

class ParameterPage : public Page {
    Q_OBJECT
  public:
    // `language` is the language the texts are written in (0 Chinese, 1 English); `link_open`
    // is 1 while the port is open.
    ParameterPage(NotifyingFlag& send_enabled, SerialLink& serial_link, LinkThread& link,
                  const std::atomic<int>& link_open, const std::atomic<int>& language,
                  std::function<void(const QString&)> console,
                  double frequency_cycle_seconds = 1.0);
    ~ParameterPage() override;

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab2标题"); }
    std::vector<TextRow> text_rows() override;
    void language_changed(int language) override;

    // Handlers of the page's buttons and divider box.
    void start_threshold();
    void start_polarity();
    void apply_frequency();
    void start_frequency_query();
    void divider_changed();

    // Slots of the page's signals.
    void show_threshold_state(int state);
    void show_polarity_state(int state);
    void show_frequency(int successes, int failures, int step, int state, int frequency, int mode);
    void show_frequency_timeout();

    ParameterMachine& machine() { return machine_; }
    // The state of the switch-output and frequency operations, shared with the machine.
    ParameterFields& fields() { return fields_; }

  signals:
    // Emitted from the link thread (replies, cycles) and the GUI thread (button presses, the
    // language pass); shown by the page's own slots in the GUI thread.
    void thresholdStateChanged(int state);
    void polarityStateChanged(int state);
    void frequencyChanged(int successes, int failures, int step, int state, int frequency,
                          int mode);
    void frequencyTimedOut();

  private:
    void start_switch_output(ParameterMachine::SwitchSetting which);
    void start_frequency(int run_mode);
    void show(const parameter_status::FrequencyView& view);
    void end_frozen_frequency();
    bool port_open();
    int language() const;

    Ui::ParameterPageForm ui_;
    QPointer<QWidget> content_;
    ParameterFields fields_;
    NotifyingFlag& send_enabled_;
    SerialLink& serial_link_;
    LinkThread& link_;
    const std::atomic<int>& link_open_;
    const std::atomic<int>& language_;
    std::function<void(const QString&)> console_;
    // One frame a second once a frequency operation has been started (set once, read by the
    // link thread).
    const double frequency_cycle_seconds_;
    ParameterMachine machine_;
    // While a frequency operation runs, looks now and then whether it can still end by itself
    // (the line may close under it).
    QTimer watch_;
};
