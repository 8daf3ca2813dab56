#include "app/port_warning_dialog.h"

#include "app/main_window.h"

ComDialog::ComDialog(QWidget& main_window) : main_(main_window) {
    setupUi(this);
}

void ComDialog::move_center() {
    center_over(*this, main_);
}

void ComDialog::com_dialog_show() {
    label->setText(QStringLiteral("无法打开串口"));
    move_center();
    exec();
}

void ComDialog::file_name_dialog_show() {
    label->setText(QStringLiteral("请填写保存名称"));
    move_center();
    exec();
}

void ComDialog::com_dialog_close() {
    close();
}
