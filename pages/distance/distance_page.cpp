#include "pages/distance/distance_page.h"

#include "app/main_window.h"
#include "link/link_signals.h"
#include "link/serial_link.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "pages/distance/distance_protocol_dialog.h"

DistancePage::DistancePage(MainWindow& ui, Tab0setMode& dialog, SerialLink& uart, LinkSignals& bridge)
    : ui_(ui), dialog_(dialog), uart_(uart), bridge_(bridge) {}

// Trigger of the sensors that measure on request: the single byte 0xFF.
void DistancePage::sc_uart_cmd() {
    uart_.send_data(QByteArray(1, static_cast<char>(0xFF)));
}

void DistancePage::qxv_proctol_send() {
    uart_.send_data(distance_frames::qxv_query(dialog_.slave_addr));
}

// The user's trigger command, sent as typed (no check value is added). An empty text sends
// nothing; a text with an invalid hex pair is not sent at all, so no half-read command ever
// reaches the sensor (the console line was written when the text was edited or applied).
void DistancePage::custom_cmd() {
    const QString text = dialog_.trigger_command.get();
    if (text.isEmpty())
        return;
    const frames::HexText command = frames::hex_text_to_bytes(text);
    if (!command.valid || command.bytes.isEmpty())
        return;
    uart_.send_data(command.bytes);
}

void DistancePage::cmd_step() {
    switch (dialog_.applied.get().mode) {
        case 1:
        case 5:
            sc_uart_cmd();
            break;
        case 2:
            // Modbus monitor: the broadcast address reads the distance register.
            uart_.send_data(frames::modbus_read_request(0xFF, 3, 0x0100));
            break;
        case 6:
            qxv_proctol_send();
            break;
        case 7:
            custom_cmd();
            break;
        default:  // modes 0 and 4: the sensor transmits on its own
            break;
    }
}

void DistancePage::reply_step(const QByteArray& reply) {
    // Mode and layout in one piece, as applied together.
    const AppliedProtocol protocol = dialog_.applied.get();
    distance_frames::Reading reading;
    switch (protocol.mode) {
        case 0:
        case 1:
            reading = distance_frames::uart_ff(reply);
            break;
        case 2:
            reading = distance_frames::modbus_morr_analysis(reply, dialog_.address_box);
            break;
        case 4:
        case 5:
            reading = distance_frames::uart_ff_4and1(reply);
            break;
        case 6:
            reading = distance_frames::qxv_proctol_analysis(reply, dialog_.slave_addr);
            break;
        case 7:
            reading = distance_frames::custom_analysis(reply, protocol.layout);
            break;
        default:
            break;
    }
    if (reading) {
        const auto& v = *reading;
        emit bridge_.distancesChanged(v[0], v[1], v[2], v[3]);
    }
}

double DistancePage::cycle_seconds(double) const {
    return dialog_.sendcmd_cycle;
}

TrafficLogTarget DistancePage::log_target() const {
    return {ui_.textEdit, ui_.checkBox_2, QStringLiteral("dist_")};
}

void DistancePage::activated() {
    // The mode rule sets the send-enable flag by the chosen protocol.
    dialog_.line_edit_ctr();
}

void DistancePage::tab0_led_display(int data1, int data2, int data3, int data4) {
    ui_.lcdNumber->display(data1);
    ui_.lcdNumber_2->display(data2);
    ui_.lcdNumber_3->display(data3);
    ui_.lcdNumber_4->display(data4);
}

void DistancePage::make_connections() {
    Tab0setMode* dialog = &dialog_;
    QObject::connect(&bridge_, &LinkSignals::distancesChanged, &ui_,
                     [this](int a, int b, int c, int d) { tab0_led_display(a, b, c, d); });
    QObject::connect(ui_.pushButton_34, &QPushButton::clicked, ui_.textEdit, &QTextEdit::clear);
    QObject::connect(ui_.pushButton_2, &QPushButton::clicked, dialog,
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

QWidget* DistancePage::widget() {
    return ui_.tab;
}

std::vector<SettingsRow> DistancePage::settings_rows() {
    // The protocol box still shows its Chinese entries when the keys are read; a name stored
    // in English matches none of them and the box keeps its entry.
    return {settings_rows::entry(QStringLiteral("proctol"), dialog_.comboBox),
            settings_rows::checked_unless_false(QStringLiteral("trip_sta"), dialog_.checkBox)};
}

void DistancePage::settings_loaded() {
    dialog_.use_mode = dialog_.comboBox->currentIndex();
    dialog_.line_edit_ctr();
    dialog_.set_para();
}

std::vector<TextRow> DistancePage::text_rows() {
    using namespace text_rows;
    Tab0setMode& d = dialog_;
    return {
        title(ui_.groupBox_2, "数据"),
        text(ui_.pushButton_2, "设置"),
        text(ui_.checkBox_2, "保存数据"),
        text(ui_.pushButton_34, "清空接收区"),
        // Protocol dialog. Its protocol entries keep their positions, so the chosen protocol
        // stays chosen.
        window(&d, "设置"),
        text(d.label, "通讯协议"),
        text(d.label_2, "触发周期"),
        text(d.label_3, "模组地址"),
        text(d.label_4, "触发指令"),
        text(d.label_5, "数据个数"),
        text(d.label_6, "数据位"),
        text(d.label_7, "数据起始位置"),
        text(d.pushButton, "确定"),
        text(d.pushButton_2, "取消"),
        text(d.checkBox, "触发"),
        list(d.comboBox, {"自动串口", "受控串口", "modbus", "QXV协议", "一拖四自动", "一拖四受控",
                          "自定义协议"}),
        list(d.comboBox_3, {"高位在前", "低位在前"}),
    };
}
