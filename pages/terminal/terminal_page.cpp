#include "pages/terminal/terminal_page.h"

#include <atomic>
#include <memory>

#include "app/main_window.h"
#include "pages/period_box.h"
#include "link/link_thread.h"
#include "link/link_signals.h"
#include "link/serial_link.h"

namespace {

const QString kInvalidHex = QStringLiteral("请输入16进制值");
// A box whose text the page cannot use is framed in red until it can (the same mark as the
// protocol dialog's boxes); its tool tip says what it takes.
const QString kUnusableText = QStringLiteral("QTextEdit { border: 1px solid red; }");
const QString kUnusableLine = QStringLiteral("QLineEdit { border: 1px solid red; }");
const QString kHexHint = QStringLiteral("0-9 A-F");

bool whole_number(const QString& text) {
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

}  // namespace

SerialAssistantPage::SerialAssistantPage(MainWindow& ui, NotifyingFlag& send_enabled, SerialLink& uart,
                                         LinkSignals& bridge, LinkThread& link,
                                         std::function<void(const QString&)> console)
    : ui_(ui),
      uart_(uart),
      bridge_(bridge),
      link_(link),
      console_(std::move(console)),
      core_(send_enabled,
            serial_assistant::Outputs{
                // Both callers run in the link thread: the engine's send step, and the send
                // button through LinkThread::run_sync.
                [this](const QByteArray& bytes) { uart_.send_data(bytes); },
                [this] { emit bridge_.expectedReplyReceived(); },
                [this](const QString& line) {
                    if (console_)
                        console_(line);
                },
                [this] { return uart_.output_pending(); }}) {}

void SerialAssistantPage::cmd_step() {
    core_.timed_send();
}

void SerialAssistantPage::reply_step(const QByteArray& reply) {
    core_.get_same_stop(reply);
}

double SerialAssistantPage::cycle_seconds(double) const {
    return core_.cycle_seconds();
}

TrafficLogTarget SerialAssistantPage::log_target() const {
    return {ui_.textEdit_3, ui_.checkBox_26, QStringLiteral("com_")};
}

QString SerialAssistantPage::log_text(const QByteArray& bytes) const {
    if (ui_.checkBox_3->isChecked())
        return Page::log_text(bytes);
    return serial_assistant::decode_gb18030(bytes);
}

QByteArray SerialAssistantPage::capture_bytes(const QString& line) const {
    return serial_assistant::encode_gb18030(line);
}

void SerialAssistantPage::activated() {
    // Timed sending resumes only when its box changes state again.
    core_.entered();
}

void SerialAssistantPage::uart_ana_send() {
    // The operation carries what it uses by value: should the link thread be held up past the
    // wait's bound, it may still run after this handler has returned.
    auto result =
        std::make_shared<std::atomic<int>>(static_cast<int>(serial_assistant::SendResult::Empty));
    serial_assistant::Core* core = &core_;
    link_.run_sync([core, result] { *result = static_cast<int>(core->uart_ana_send()); });
    if (*result == static_cast<int>(serial_assistant::SendResult::Invalid) && console_)
        console_(kInvalidHex);
}

void SerialAssistantPage::dingshi_seng() {
    core_.timed_box_changed(ui_.checkBox_5->isChecked(), ui_.current_tab == 3);
}

void SerialAssistantPage::timing_send_stop() {
    ui_.checkBox_5->setChecked(false);
}

void SerialAssistantPage::publish() {
    serial_assistant::Settings s;
    s.send_text = ui_.textEdit_4->toPlainText();
    s.send.hex = ui_.checkBox_4->isChecked();
    s.send.add_check = ui_.checkBox_25->isChecked();
    s.send.check_kind = ui_.comboBox_5->currentText();
    s.stop_on_reply = ui_.checkBox_29->isChecked();
    s.hex_display = ui_.checkBox_3->isChecked();
    s.expected_text = ui_.lineEdit_27->text();
    core_.publish(s);

    const bool send_ok = core_.message().valid;
    ui_.textEdit_4->setStyleSheet(send_ok ? QString() : kUnusableText);
    ui_.textEdit_4->setToolTip(send_ok ? QString() : kHexHint);
    const bool expected_ok = core_.expected().valid;
    ui_.lineEdit_27->setStyleSheet(expected_ok ? QString() : kUnusableLine);
    ui_.lineEdit_27->setToolTip(expected_ok ? QString() : kHexHint);
}

void SerialAssistantPage::make_connections() {
    QObject::connect(ui_.pushButton_6, &QPushButton::clicked, ui_.textEdit_3, &QTextEdit::clear);
    QObject::connect(ui_.pushButton_26, &QPushButton::clicked, ui_.textEdit_4, &QTextEdit::clear);
    MainWindow* ui = &ui_;
    auto publish_now = [this] { publish(); };
    QObject::connect(ui->pushButton_5, &QPushButton::clicked, ui, [this] { uart_ana_send(); });
    QObject::connect(ui->checkBox_5, &QCheckBox::stateChanged, ui, [this] { dingshi_seng(); });
    QObject::connect(&bridge_, &LinkSignals::expectedReplyReceived, ui, [this] { timing_send_stop(); });

    // The copy the link thread reads follows every change of the send box and the options.
    QObject::connect(ui->textEdit_4, &QTextEdit::textChanged, ui, publish_now);
    QObject::connect(ui->checkBox_4, &QCheckBox::toggled, ui, publish_now);
    QObject::connect(ui->checkBox_25, &QCheckBox::toggled, ui, publish_now);
    QObject::connect(ui->comboBox_5, &QComboBox::currentTextChanged, ui, publish_now);
    QObject::connect(ui->checkBox_29, &QCheckBox::toggled, ui, publish_now);
    QObject::connect(ui->checkBox_3, &QCheckBox::toggled, ui, publish_now);
    QObject::connect(ui->lineEdit_27, &QLineEdit::textChanged, ui, publish_now);
    publish();

    // The period: the last whole number the box held; a text that is none is framed in red.
    keep_period(ui->lineEdit_4, core_.timed_send_ms, [this] { link_.wake(); });
    auto mark_period = [ui](const QString& text) {
        ui->lineEdit_4->setStyleSheet(whole_number(text) ? QString() : kUnusableLine);
    };
    QObject::connect(ui->lineEdit_4, &QLineEdit::textChanged, ui, mark_period);
    mark_period(ui->lineEdit_4->text());
}

QWidget* SerialAssistantPage::widget() {
    return ui_.tab_4;
}

void SerialAssistantPage::port_closed_by_user(bool) {
    // Closing the port ends timed sending, so the next open does not start streaming.
    ui_.checkBox_5->setChecked(false);
}

std::vector<SettingsRow> SerialAssistantPage::settings_rows() {
    MainWindow& ui = ui_;
    using namespace settings_rows;
    return {
        checked_unless_false(QStringLiteral("HEX_rxcheckBox"), ui.checkBox_3),
        checked_unless_false(QStringLiteral("tab3_save_checkBox"), ui.checkBox_26),
        checked_unless_false(QStringLiteral("HEX_txcheckBox"), ui.checkBox_4),
        field(QStringLiteral("timming_tx"), ui.lineEdit_4),
        checked_unless_false(QStringLiteral("verity_checkBox"), ui.checkBox_25),
        entry(QStringLiteral("verity_comboBox"), ui.comboBox_5),
        plain_text(QStringLiteral("tx_edit"), ui.textEdit_4),
        field(QStringLiteral("rev_cmd_cal"), ui.lineEdit_27),
    };
}

std::vector<TextRow> SerialAssistantPage::text_rows() {
    using namespace text_rows;
    MainWindow& m = ui_;
    return {
        title(m.groupBox_4, "接收"),
        text(m.pushButton_6, "清空接收区"),
        text(m.checkBox_3, "HEX显示"),
        text(m.checkBox_26, "保存数据"),
        text(m.checkBox_29, "接收到停止"),
        title(m.groupBox_5, "发送"),
        text(m.pushButton_5, "发送"),
        text(m.checkBox_4, "HEX发送"),
        text(m.checkBox_5, "定时发送"),
        text(m.pushButton_26, "清空发送区"),
        text(m.checkBox_25, "末尾加校验"),
    };
}
