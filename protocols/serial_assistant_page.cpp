// Page 3: the serial terminal.
#include "app/app_context.h"
#include "link/singal_box.h"
#include "protocols/com_rev_data.h"

void ComRevData::uart_ana_send() {}

void ComRevData::get_same_stop(const QByteArray& buf, int len) {
    Q_UNUSED(buf);
    Q_UNUSED(len);
}

void SingalBox::timing_send_stop() {
    ctx_.ui_app.checkBox_5->setChecked(false);
}
