/*
 * Connects page 5 to the bridge's waveform and identity signals, and turns sending on when the
 * page is entered.
 */
#include "wave/wave_page.h"

#include "app/main_ui.h"
#include "link/notifying_flag.h"
#include "link/singal_box.h"
#include "link/uart_com.h"
#include "wave/wave_darw.h"

WavePage::WavePage(MainUi& ui, WaveDarw& fig, NotifyingFlag& send_enable, UartCom& uart,
                   SingalBox& bridge)
    : ui_(ui), fig_(fig), send_enable_(send_enable), uart_(uart), bridge_(bridge) {}

void WavePage::cmd_step() {}

void WavePage::reply_step(const QByteArray& reply) {
    Q_UNUSED(reply);
}

void WavePage::activated() {
    // Set unconditionally, unlike page 4, where the button label decides.
    send_enable_ = 1;
}

void WavePage::make_connections() {
    // The context ui_ makes both lambdas run in its thread; they use this page, so it must live as
    // long as the connections.
    QObject::connect(&bridge_, &SingalBox::singal_wave_data, &ui_,
                     [this](const QVariantList& v) { wave_data(v); });
    QObject::connect(&bridge_, &SingalBox::singal_wave_info, &ui_,
                     [this](const QVariantList& v) { wave_info(v); });
}

void WavePage::wave_data(const QVariantList& figures) {
    Q_UNUSED(figures);
}

void WavePage::wave_info(const QVariantList& info) {
    Q_UNUSED(info);
}
