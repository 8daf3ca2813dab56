/*
 * Sets the pace of page 2 and switches periodic sending off when the page is opened. The pace
 * follows frequency_flag, a field of the shared protocol object, so it changes without any call to
 * this page.
 */
#include "protocols/parameter_page.h"

#include "app/main_ui.h"
#include "link/singal_box.h"
#include "link/uart_com.h"
#include "protocols/com_rev_data.h"

ParameterPage::ParameterPage(MainUi& ui, ComRevData& rx, UartCom& uart, SingalBox& bridge)
    : ui_(ui), rx_(rx), uart_(uart), bridge_(bridge) {}

void ParameterPage::cmd_step() {}

void ParameterPage::reply_step(const QByteArray& reply) {
    Q_UNUSED(reply);
}

double ParameterPage::cycle_seconds(double) const {
    // 0.1 s until the first frequency operation of the run, 1 s from then on.
    return rx_.frequency_flag ? 1.0 : 0.1;
}

void ParameterPage::activated() {
    // The flag is shared by the pages, so a value left at 1 by page 1 would otherwise carry over.
    rx_.CMD_Send_Falg = 0;
}

void ParameterPage::make_connections() {}

void ParameterPage::kg_threshold_display(int state) {
    Q_UNUSED(state);
}
void ParameterPage::kg_polarity_display(int state) {
    Q_UNUSED(state);
}
void ParameterPage::fre_display(int succ, int fail, int step, int state, int frequency, int mode) {
    Q_UNUSED(succ);
    Q_UNUSED(fail);
    Q_UNUSED(step);
    Q_UNUSED(state);
    Q_UNUSED(frequency);
    Q_UNUSED(mode);
}
void ParameterPage::fre_timeout_display() {}
