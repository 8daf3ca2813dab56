// Page 1: the Modbus register table of a sensor model.
#include "app/app_context.h"
#include "link/singal_box.h"
#include "protocols/com_rev_data.h"

void ComRevData::modbus_cmd_step() {}

void ComRevData::modbus_analysis(const QByteArray& buf, int len) {
    Q_UNUSED(buf);
    Q_UNUSED(len);
}

void SingalBox::table_display(int row, int column, const QString& text) {
    Q_UNUSED(row);
    Q_UNUSED(column);
    Q_UNUSED(text);
}

void SingalBox::mb_send_dialog_display(const QString& text) {
    Q_UNUSED(text);
}

void SingalBox::mb_send_close() {}
