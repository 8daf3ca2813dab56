/*
 * Runs the dialog that writes one register value, leaving the decisions to its ModbusWriteTarget.
 * open_for_cell asks the target to begin, which pauses reading, and then blocks in exec while
 * send_clicked hands over the typed text. During that time count_attempt and show_status report
 * progress, and closing calls end_write so reading resumes. The one dialog object is reused, so
 * its status and attempt count are reset at each opening.
 */
#include "pages/modbus/register_write_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QModelIndex>

#include "pages/stale_marks.h"
#include "pages/texts.h"
#include "pages/widget_helpers.h"
#include "ui_register_write_dialog.h"

RegisterWriteDialog::RegisterWriteDialog(QWidget& window, const Language& language)
    : ui_(std::make_unique<Ui::RegisterWriteDialog>()), window_(window), language_(language) {
    ui_->setupUi(this);
    // The program's own count of unanswered attempts, under the status, while there is one.
    unanswered_label_ = new QLabel(this);
    unanswered_label_->setObjectName(QStringLiteral("writeUnansweredLabel"));
    unanswered_label_->hide();
    ui_->registerWriteFieldsLayout->addWidget(unanswered_label_, 2, 1);
    connect(ui_->writeSendButton, &QPushButton::clicked, this, [this] { send_clicked(); });
}

RegisterWriteDialog::~RegisterWriteDialog() = default;

void RegisterWriteDialog::move_center() {
    center_over(*this, window_);
}

void RegisterWriteDialog::open_for_cell(const QModelIndex& index) {
    if (!target_ || !index.isValid())
        return;
    const QString text = index.data().toString();
    // Asked before anything changes: a refused cell leaves the dialog closed and its old contents
    // untouched.
    if (!target_->begin_write(index.row(), index.column(), text))
        return;
    ui_->writeStatusLabel->clear();
    attempts_ = 0;
    unanswered_label_->hide();
    ui_->writeValueEdit->setText(text);
    move_center();
    exec();
}

void RegisterWriteDialog::send_clicked() {
    if (!target_)
        return;
    if (!target_->send_write(ui_->writeValueEdit->text())) {
        // Nothing is sent: say what the box accepts.
        ui_->writeStatusLabel->setText(
            texts::text_for(QStringLiteral("值"), language_number(language_)) +
            QStringLiteral(" -32768 ~ 65535"));
        return;
    }
    // An accepted value is a new write, so the refusal text and the attempts of the previous value
    // no longer apply.
    ui_->writeStatusLabel->clear();
    attempts_ = 0;
    unanswered_label_->hide();
}

void RegisterWriteDialog::count_attempt() {
    ++attempts_;
    // The attempt just sent may still be answered, so it is left out: the third attempt shows 2
    // unanswered, the first counts as 0.
    const QString text = stale_marks::unanswered_text(attempts_ - 1, language_number(language_));
    unanswered_label_->setText(text);
    unanswered_label_->setVisible(!text.isEmpty());
}

QString RegisterWriteDialog::unanswered_text() const {
    // isVisibleTo ignores whether the dialog itself is on screen, so the count can be read without
    // showing it.
    return unanswered_label_->isVisibleTo(this) ? unanswered_label_->text() : QString();
}

void RegisterWriteDialog::close_dialog() {
    close();
}

void RegisterWriteDialog::show_status(const QString& text) {
    ui_->writeStatusLabel->setText(text);
}

std::vector<TextRow> RegisterWriteDialog::text_rows() {
    using namespace text_rows;
    return {
        text_rows::window(this, "发送"),
        text(ui_->writeValueLabel, "值"),
        text(ui_->writeStatusCaptionLabel, "状态"),
        text(ui_->writeSendButton, "发送"),
    };
}

void RegisterWriteDialog::closeEvent(QCloseEvent* event) {
    // The base closeEvent rejects a visible dialog, which leads to done, so end_write can run
    // twice for one closing and the target must tolerate that.
    if (target_)
        target_->end_write();
    QDialog::closeEvent(event);
}

void RegisterWriteDialog::done(int result) {
    // Escape arrives here through reject without passing closeEvent first. The write ends before
    // the base call lets exec return.
    if (target_)
        target_->end_write();
    QDialog::done(result);
}
