/*
 * Gives page 1 its sending period, its log target and its send flag. The period box feeds
 * period_ms, an atomic that cycle_seconds reads, and the callback given to keep_period wakes the
 * link thread.
 */
#include "protocols/modbus_page.h"

#include "app/main_ui.h"
#include "app/period_box.h"
#include "link/link_thread.h"
#include "link/singal_box.h"
#include "link/uart_com.h"
#include "protocols/com_rev_data.h"

ModbusPage::ModbusPage(MainUi& ui, ComRevData& rx, UartCom& uart, SingalBox& bridge,
                       LinkThread& link)
    : ui_(ui), rx_(rx), uart_(uart), bridge_(bridge), link_(link) {}

void ModbusPage::cmd_step() {}

void ModbusPage::reply_step(const QByteArray& reply) {
    Q_UNUSED(reply);
}

double ModbusPage::cycle_seconds(double) const {
    // Dividing by 1000.0 keeps the fraction: 500 ms gives 0.5 s, where integer division would give
    // 0.
    return period_ms / 1000.0;
}

TrafficLogTarget ModbusPage::log_target() const {
    return {ui_.textEdit_2, ui_.checkBox_30, QStringLiteral("modbus_")};
}

void ModbusPage::activated() {
    // Opening this page enables periodic sending; pages 2 and 3 clear the same flag.
    rx_.CMD_Send_Falg = 1;
}

void ModbusPage::make_connections() {
    keep_period(ui_.lineEdit_2, period_ms, [this] { link_.wake(); });
}

void ModbusPage::table_display(int row, int column, const QString& text) {
    Q_UNUSED(row);
    Q_UNUSED(column);
    Q_UNUSED(text);
}

void ModbusPage::mb_send_dialog_display(const QString& text) {
    Q_UNUSED(text);
}

void ModbusPage::mb_send_close() {}
