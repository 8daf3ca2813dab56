#include "pages/modbus/register_write_dialog.h"

#include <QCloseEvent>
#include <QModelIndex>

#include "pages/texts.h"
#include "pages/widget_helpers.h"

RegisterWriteDialog::RegisterWriteDialog(QWidget& window, const std::atomic<int>& language)
    : window_(window), language_(language) {
    setupUi(this);
}

void RegisterWriteDialog::move_center() {
    center_over(*this, window_);
}

void RegisterWriteDialog::open_for_cell(const QModelIndex& index) {
    if (!target_ || !index.isValid())
        return;
    const QString text = index.data().toString();
    if (!target_->begin_write(index.row(), index.column(), text))
        return;
    writeStatusLabel->clear();
    writeValueEdit->setText(text);
    move_center();
    exec();
}

void RegisterWriteDialog::send_clicked() {
    if (!target_)
        return;
    if (!target_->send_write(writeValueEdit->text())) {
        // Nothing is sent: say what the box accepts.
        writeStatusLabel->setText(texts::text_for(QStringLiteral("值"), language_.load()) +
                                  QStringLiteral(" -32768 ~ 65535"));
        return;
    }
    writeStatusLabel->clear();
}

void RegisterWriteDialog::close_dialog() {
    close();
}

void RegisterWriteDialog::closeEvent(QCloseEvent* event) {
    if (target_)
        target_->end_write();
    QDialog::closeEvent(event);
}

void RegisterWriteDialog::done(int result) {
    if (target_)
        target_->end_write();
    QDialog::done(result);
}
