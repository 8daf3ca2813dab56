// Page 2: switch output (threshold and polarity) and transmit frequency (automatic selection,
// custom divider, restore default, query). The rules live in ParameterMachine; this object
// connects them to the page's widgets, the link and the bridge signals.
#pragma once

#include <QTimer>
#include <atomic>
#include <functional>

#include "pages/page.h"
#include "pages/parameters/parameter_machine.h"

class LinkThread;
class MainWindow;
class LinkSignals;
class SerialLink;

class ParameterPage : public Page {
  public:
    ParameterPage(MainWindow& ui, NotifyingFlag& send_enabled, SerialLink& uart, LinkSignals& bridge, LinkThread& link,
                  const std::atomic<int>& link_open,
                  std::function<void(const QString&)> console);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    void activated() override;
    void make_connections() override;
    QWidget* widget() override;
    QString title_key() const override { return QStringLiteral("tab2标题"); }
    std::vector<TextRow> text_rows() override;
    void language_changed(int language) override;

    // Handlers of the page's buttons and divider box.
    void kg_threshold_start();
    void kg_polarity_start();
    void cmd_frequency();
    void check_cmd_frequency();
    void custom_fre_set();

    // Slots of the bridge's page-2 signals.
    void kg_threshold_display(int state);
    void kg_polarity_display(int state);
    void fre_display(int succ, int fail, int step, int state, int frequency, int mode);
    void fre_timeout_display();

    ParameterMachine& machine() { return machine_; }
    // The state of the switch-output and frequency operations, shared with the machine.
    ParameterFields& fields() { return fields_; }

  private:
    void kg_start(ParameterMachine::Kg which);
    void fre_start(int run_mode);
    void show(const parameter_status::FreView& view);
    void end_frozen_frequency();
    bool port_open();
    int language() const;

    MainWindow& ui_;
    ParameterFields fields_;
    NotifyingFlag& send_enabled_;
    SerialLink& uart_;
    LinkSignals& bridge_;
    LinkThread& link_;
    const std::atomic<int>& com_open_flag_;
    std::function<void(const QString&)> console_;
    ParameterMachine machine_;
    // While a frequency operation runs, looks now and then whether it can still end by itself
    // (the line may close under it).
    QTimer watch_;
};
