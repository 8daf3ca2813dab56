// Page 0: live distance in seven protocols.
#include "app/app_context.h"
#include "link/singal_box.h"
#include "protocols/com_rev_data.h"

void ComRevData::distance_cmd_step() {}

void ComRevData::distance_reply_step(const QByteArray& buf, int len) {
    Q_UNUSED(buf);
    Q_UNUSED(len);
}

void SingalBox::tab0_led_display(int data1, int data2, int data3, int data4) {
    MainUi& ui = ctx_.ui_app;
    ui.lcdNumber->display(data1);
    ui.lcdNumber_2->display(data2);
    ui.lcdNumber_3->display(data3);
    ui.lcdNumber_4->display(data4);
}
