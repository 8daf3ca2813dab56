#include "pages/modbus/register_write_dialog.h"

#include <QCloseEvent>
#include <QModelIndex>

#include "pages/texts.h"
#include "app/main_window.h"

ModbusDialog::ModbusDialog(QWidget& main_window, const std::atomic<int>& language_mode)
    : main_(main_window), language_mode_(language_mode) {
    setupUi(this);
}

void ModbusDialog::move_center() {
    center_over(*this, main_);
}

void ModbusDialog::modbus_dialog_show(const QModelIndex& index) {
    if (!target_ || !index.isValid())
        return;
    const QString text = index.data().toString();
    if (!target_->begin_write(index.row(), index.column(), text))
        return;
    label_3->clear();
    lineEdit->setText(text);
    move_center();
    exec();
}

void ModbusDialog::modbus_06_code() {
    if (!target_)
        return;
    if (!target_->send_write(lineEdit->text())) {
        // Nothing is sent: say what the box accepts.
        label_3->setText(texts::text_for(QStringLiteral("值"), language_mode_.load()) +
                         QStringLiteral(" -32768 ~ 65535"));
        return;
    }
    label_3->clear();
}

void ModbusDialog::modbus_dialog_close() {
    close();
}

void ModbusDialog::closeEvent(QCloseEvent* event) {
    if (target_)
        target_->end_write();
    QDialog::closeEvent(event);
}

void ModbusDialog::done(int result) {
    if (target_)
        target_->end_write();
    QDialog::done(result);
}
