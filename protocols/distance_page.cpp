// Page 0: live distance in seven protocols. The command and reply steps run in the link
// thread and read only the protocol dialog's atomics and copies; values reach the displays
// through singal_lcdnum.
#include "app/app_context.h"
#include "app/page_connections.h"
#include "link/singal_box.h"
#include "protocols/com_rev_data.h"
#include "protocols/distance_frames.h"
#include "protocols/frames.h"

namespace {

// Trigger of the sensors that measure on request: the single byte 0xFF.
void sc_uart_cmd(AppContext& ctx) {
    ctx.uart_app.send_data(QByteArray(1, static_cast<char>(0xFF)));
}

void qxv_proctol_send(AppContext& ctx) {
    ctx.uart_app.send_data(distance_frames::qxv_query(ctx.tab0set.slave_addr));
}

// The user's trigger command, sent as typed (no check value is added). An empty text sends
// nothing; a text with an invalid hex pair is not sent at all, so no half-read command ever
// reaches the sensor (the console line was written when the text was edited or applied).
void custom_cmd(AppContext& ctx) {
    const QString text = ctx.tab0set.trigger_command.get();
    if (text.isEmpty())
        return;
    const frames::HexText command = frames::hex_text_to_bytes(text);
    if (!command.valid || command.bytes.isEmpty())
        return;
    ctx.uart_app.send_data(command.bytes);
}

}  // namespace

void ComRevData::distance_cmd_step() {
    switch (ctx_.ui_app.tab0_mode.load()) {
        case 1:
        case 5:
            sc_uart_cmd(ctx_);
            break;
        case 2:
            modbus_send_cmd(0xFF, 3, 0x0100);
            break;
        case 6:
            qxv_proctol_send(ctx_);
            break;
        case 7:
            custom_cmd(ctx_);
            break;
        default:  // modes 0 and 4: the sensor transmits on its own
            break;
    }
}

void ComRevData::distance_reply_step(const QByteArray& buf, int len) {
    const QByteArray reply = (len >= 0 && len < buf.size()) ? buf.left(len) : buf;
    const Tab0setMode& dialog = ctx_.tab0set;
    distance_frames::Reading reading;
    switch (ctx_.ui_app.tab0_mode.load()) {
        case 0:
        case 1:
            reading = distance_frames::uart_ff(reply);
            break;
        case 2:
            reading = distance_frames::modbus_morr_analysis(reply, dialog.address_box);
            break;
        case 4:
        case 5:
            reading = distance_frames::uart_ff_4and1(reply);
            break;
        case 6:
            reading = distance_frames::qxv_proctol_analysis(reply, dialog.slave_addr);
            break;
        case 7: {
            distance_frames::CustomLayout layout;
            layout.data_num = dialog.data_num;
            layout.data_width = dialog.data_width;
            layout.data_index = dialog.data_index;
            layout.low_first = dialog.data_low_first;
            reading = distance_frames::custom_analysis(reply, layout);
            break;
        }
        default:
            break;
    }
    if (reading) {
        const auto& v = *reading;
        emit ctx_.app_singal.singal_lcdnum(v[0], v[1], v[2], v[3]);
    }
}

void SingalBox::tab0_led_display(int data1, int data2, int data3, int data4) {
    MainUi& ui = ctx_.ui_app;
    ui.lcdNumber->display(data1);
    ui.lcdNumber_2->display(data2);
    ui.lcdNumber_3->display(data3);
    ui.lcdNumber_4->display(data4);
}

void connect_distance_page(AppContext& ctx) {
    Tab0setMode* dialog = &ctx.tab0set;
    QObject::connect(ctx.ui_app.pushButton_2, &QPushButton::clicked, dialog,
                     [dialog] { dialog->tab0_dialog_show(); });
    QObject::connect(dialog->comboBox, QOverload<int>::of(&QComboBox::activated), dialog,
                     [dialog] { dialog->line_edit_ctr(); });
    QObject::connect(dialog->comboBox_4, QOverload<int>::of(&QComboBox::activated), dialog,
                     [dialog] { dialog->custom_set(); });
    QObject::connect(dialog->checkBox, &QCheckBox::clicked, dialog,
                     [dialog] { dialog->trip_sw(); });
    QObject::connect(dialog->pushButton, &QPushButton::clicked, dialog,
                     [dialog] { dialog->ok_button(); });
    QObject::connect(dialog->pushButton_2, &QPushButton::clicked, dialog,
                     [dialog] { dialog->cancel_button(); });
}
