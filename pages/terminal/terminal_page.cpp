#include "pages/terminal/terminal_page.h"

#include <memory>
#include <optional>

#include "link/link_thread.h"
#include "link/serial_link.h"
#include "pages/page_services.h"
#include "pages/period_box.h"
#include "ui_terminal_page.h"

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

TerminalPage::TerminalPage(PageServices& services)
    : form_(std::make_unique<Ui::TerminalPageForm>()),
      ui_(*form_),
      content_(new QWidget()),
      is_current_(services.is_current),
      link_(services.serial_link),
      link_thread_(services.link),
      console_(services.console),
      core_(services.send_enabled,
            terminal::Outputs{
                // Both callers run in the link thread: the engine's send step, and the send
                // button through LinkThread::run_sync.
                [this](const QByteArray& bytes) { link_.send_data(bytes); },
                [this] { emit expectedReplyReceived(); },
                [this](const QString& line) {
                    if (console_)
                        console_(line);
                },
                [this] { return link_.output_pending(); }}) {
    ui_.setupUi(content_);
}

TerminalPage::~TerminalPage() {
    // Until the shell has put it under its tab, the content is the page's own.
    if (content_ && !content_->parent())
        delete content_;
}

LinkEffects TerminalPage::cycle_due() {
    // The terminal core sends through the same path as the send button (its frame counts and
    // its console lines are its own).
    core_.timed_send();
    return {};
}

LinkEffects TerminalPage::reply_framed(const QByteArray& reply) {
    core_.stop_on_expected(reply);
    return {};
}

double TerminalPage::cycle_seconds(double) const {
    return core_.cycle_seconds();
}

TrafficLogTarget TerminalPage::log_target() const {
    return {ui_.terminalLogView, ui_.terminalCaptureBox, QStringLiteral("com_")};
}

QString TerminalPage::log_text(const QByteArray& bytes) const {
    if (ui_.hexDisplayBox->isChecked())
        return Page::log_text(bytes);
    return terminal::decode_gb18030(bytes);
}

QByteArray TerminalPage::capture_bytes(const QString& line) const {
    return terminal::encode_gb18030(line);
}

void TerminalPage::activated() {
    // Timed sending resumes only when its box changes state again.
    core_.entered();
}

void TerminalPage::send_once() {
    // The result comes back by value: should the link thread be held up past the wait's bound,
    // the send may still run after this handler has returned, and its result is dropped.
    terminal::Core* core = &core_;
    const std::optional<terminal::SendResult> result =
        link_thread_.call<terminal::SendResult>([core] { return core->send_once(); });
    if (result == terminal::SendResult::Invalid && console_)
        console_(kInvalidHex);
}

void TerminalPage::timed_send_toggled() {
    core_.timed_box_changed(ui_.timedSendBox->isChecked(), is_current_(*this));
}

void TerminalPage::untick_timed_send() {
    ui_.timedSendBox->setChecked(false);
}

void TerminalPage::publish() {
    terminal::Settings s;
    s.send_text = ui_.sendEdit->toPlainText();
    s.send.hex = ui_.hexSendBox->isChecked();
    s.send.add_check = ui_.appendChecksumBox->isChecked();
    s.send.check_kind = terminal::checksum_of_entry(ui_.checksumKindBox->currentIndex());
    s.stop_on_reply = ui_.stopOnReplyBox->isChecked();
    s.hex_display = ui_.hexDisplayBox->isChecked();
    s.expected_text = ui_.expectedReplyEdit->text();
    terminal::Core* core = &core_;
    link_thread_.run_async([core, s] { core->publish(s); });

    const bool send_ok = terminal::build_message(s.send_text, s.send).valid;
    ui_.sendEdit->setStyleSheet(send_ok ? QString() : kUnusableText);
    ui_.sendEdit->setToolTip(send_ok ? QString() : kHexHint);
    const bool expected_ok = terminal::expected_reply(s.expected_text, s.hex_display).valid;
    ui_.expectedReplyEdit->setStyleSheet(expected_ok ? QString() : kUnusableLine);
    ui_.expectedReplyEdit->setToolTip(expected_ok ? QString() : kHexHint);
}

void TerminalPage::make_connections() {
    QObject::connect(ui_.clearReceiveButton, &QPushButton::clicked, ui_.terminalLogView,
                     &QTextEdit::clear);
    QObject::connect(ui_.clearSendButton, &QPushButton::clicked, ui_.sendEdit, &QTextEdit::clear);
    auto publish_now = [this] { publish(); };
    QObject::connect(ui_.sendButton, &QPushButton::clicked, this, [this] { send_once(); });
    QObject::connect(ui_.timedSendBox, &QCheckBox::stateChanged, this,
                     [this] { timed_send_toggled(); });
    // Emitted in the link thread, so the box is unticked later in the GUI thread.
    QObject::connect(this, &TerminalPage::expectedReplyReceived, this,
                     [this] { untick_timed_send(); });

    // The copy the link thread reads follows every change of the send box and the options.
    QObject::connect(ui_.sendEdit, &QTextEdit::textChanged, this, publish_now);
    QObject::connect(ui_.hexSendBox, &QCheckBox::toggled, this, publish_now);
    QObject::connect(ui_.appendChecksumBox, &QCheckBox::toggled, this, publish_now);
    QObject::connect(ui_.checksumKindBox, &QComboBox::currentTextChanged, this, publish_now);
    QObject::connect(ui_.stopOnReplyBox, &QCheckBox::toggled, this, publish_now);
    QObject::connect(ui_.hexDisplayBox, &QCheckBox::toggled, this, publish_now);
    QObject::connect(ui_.expectedReplyEdit, &QLineEdit::textChanged, this, publish_now);
    publish();

    // The period: the last whole number the box held; a text that is none is framed in red.
    QLineEdit* period = ui_.sendPeriodEdit;
    // The link thread takes the new period and computes its deadline again.
    terminal::Core* core = &core_;
    keep_period(
        period,
        [this, core](int ms) { link_thread_.run_async([core, ms] { core->timed_send_ms = ms; }); },
        nullptr);
    auto mark_period = [period](const QString& text) {
        period->setStyleSheet(whole_number(text) ? QString() : kUnusableLine);
    };
    QObject::connect(period, &QLineEdit::textChanged, this, mark_period);
    mark_period(period->text());
}

QWidget* TerminalPage::widget() {
    return content_;
}

void TerminalPage::port_closed_by_user(bool) {
    // Closing the port ends timed sending, so the next open does not start streaming.
    ui_.timedSendBox->setChecked(false);
}

void TerminalPage::link_lost() {
    // A lost port (unplugged adapter, device error) ends timed sending the same way: the next
    // open must not stream into whatever device is now behind the port.
    ui_.timedSendBox->setChecked(false);
}

std::vector<SettingsRow> TerminalPage::settings_rows() {
    using namespace settings_rows;
    return {
        checked_unless_false(QStringLiteral("HEX_rxcheckBox"), ui_.hexDisplayBox),
        checked_unless_false(QStringLiteral("tab3_save_checkBox"), ui_.terminalCaptureBox),
        checked_unless_false(QStringLiteral("HEX_txcheckBox"), ui_.hexSendBox),
        field(QStringLiteral("timming_tx"), ui_.sendPeriodEdit),
        checked_unless_false(QStringLiteral("verity_checkBox"), ui_.appendChecksumBox),
        entry(QStringLiteral("verity_comboBox"), ui_.checksumKindBox),
        plain_text(QStringLiteral("tx_edit"), ui_.sendEdit),
        field(QStringLiteral("rev_cmd_cal"), ui_.expectedReplyEdit),
    };
}

std::vector<TextRow> TerminalPage::text_rows() {
    using namespace text_rows;
    return {
        title(ui_.receiveGroup, "接收"),
        text(ui_.clearReceiveButton, "清空接收区"),
        text(ui_.hexDisplayBox, "HEX显示"),
        text(ui_.terminalCaptureBox, "保存数据"),
        text(ui_.stopOnReplyBox, "接收到停止"),
        title(ui_.sendGroup, "发送"),
        text(ui_.sendButton, "发送"),
        text(ui_.hexSendBox, "HEX发送"),
        text(ui_.timedSendBox, "定时发送"),
        text(ui_.clearSendButton, "清空发送区"),
        text(ui_.appendChecksumBox, "末尾加校验"),
    };
}
