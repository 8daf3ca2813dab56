/*
 * Converts the terminal's traffic between bytes and GB18030 text and sets the timed-send period.
 * The period box feeds timed_send_ms, which cycle_seconds reads as seconds. Timed sending is ended
 * by the bridge's signal, which unticks its box.
 */
#include "protocols/serial_assistant_page.h"

#include <QTextCodec>

#include "app/main_ui.h"
#include "app/period_box.h"
#include "link/link_thread.h"
#include "link/singal_box.h"
#include "link/uart_com.h"
#include "protocols/com_rev_data.h"

SerialAssistantPage::SerialAssistantPage(MainUi& ui, ComRevData& rx, UartCom& uart,
                                         SingalBox& bridge, LinkThread& link)
    : ui_(ui), rx_(rx), uart_(uart), bridge_(bridge), link_(link) {}

void SerialAssistantPage::cmd_step() {}

void SerialAssistantPage::reply_step(const QByteArray& reply) {
    Q_UNUSED(reply);
}

double SerialAssistantPage::cycle_seconds(double) const {
    return timed_send_ms / 1000.0;
}

TrafficLogTarget SerialAssistantPage::log_target() const {
    return {ui_.textEdit_3, ui_.checkBox_26, QStringLiteral("com_")};
}

QString SerialAssistantPage::log_text(const QByteArray& bytes) const {
    // With the hex box ticked the base class formats the bytes.
    if (ui_.checkBox_3->isChecked())
        return Page::log_text(bytes);
    // Undecodable bytes are skipped, not shown as replacement characters (NUL bytes carry
    // no text either).
    QTextCodec* gb = QTextCodec::codecForName("GB18030");
    // This flag turns undecodable input into NUL characters, which the first removal below takes
    // out together with real NUL bytes.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    QString text = gb->toUnicode(bytes.constData(), bytes.size(), &state);
    text.remove(QChar(0));
    text.remove(QChar(QChar::ReplacementCharacter));
    return text;
}

QByteArray SerialAssistantPage::capture_bytes(const QString& line) const {
    // Encodes with the codec log_text decodes with, whatever the state of the hex box.
    return QTextCodec::codecForName("GB18030")->fromUnicode(line);
}

void SerialAssistantPage::activated() {
    // Timed sending resumes only when its box changes state again.
    rx_.CMD_Send_Falg = 0;
}

void SerialAssistantPage::make_connections() {
    keep_period(ui_.lineEdit_4, timed_send_ms, [this] { link_.wake(); });
    // Using the main window as context runs the slot in that window's thread, even if the signal
    // is emitted in the link thread, so the check box is not touched from there.
    QObject::connect(&bridge_, &SingalBox::singal_timing_stop, &ui_,
                     [this] { timing_send_stop(); });
}

void SerialAssistantPage::timing_send_stop() {
    ui_.checkBox_5->setChecked(false);
}
