// Page 2: switch output and transmit frequency.
#pragma once

#include "link/page.h"

// Forward declarations are enough, as the class holds only references to these types.
class ComRevData;
class MainUi;
class SingalBox;
class UartCom;

class ParameterPage : public Page {
  public:
    ParameterPage(MainUi& ui, ComRevData& rx, UartCom& uart, SingalBox& bridge);

    void cmd_step() override;
    void reply_step(const QByteArray& reply) override;
    // Ignores the previous cycle and depends on the frequency flag alone.
    double cycle_seconds(double previous) const override;
    void activated() override;
    void make_connections() override;

    // Slots of the bridge's page-2 signals.
    void kg_threshold_display(int state);
    void kg_polarity_display(int state);
    void fre_display(int succ, int fail, int step, int state, int frequency, int mode);
    void fre_timeout_display();

  private:
    // The four references are bound at construction and cannot be reseated, so these objects must
    // outlive the page.
    MainUi& ui_;
    ComRevData& rx_;
    UartCom& uart_;
    SingalBox& bridge_;
};
