#include "app/port_warning_dialog.h"

#include "pages/widget_helpers.h"
#include "ui_port_warning_dialog.h"

PortWarningDialog::PortWarningDialog(QWidget& main_window)
    : ui_(new Ui::PortWarningDialog), main_(main_window) {
    ui_->setupUi(this);
    layout_size_ = size();
    connect(ui_->warningOkButton, &QPushButton::clicked, this, &QDialog::close);
}

PortWarningDialog::~PortWarningDialog() = default;

void PortWarningDialog::move_center() {
    center_over(*this, main_);
}

void PortWarningDialog::show_cannot_open(const QString& reason) {
    ui_->warningLabel->setText(reason.isEmpty() ? QStringLiteral("无法打开串口")
                                                : QStringLiteral("无法打开串口\n") + reason);
    // The reason may be long (a permission hint): the dialog grows to hold it.
    ui_->warningLabel->setWordWrap(!reason.isEmpty());
    resize(layout_size_);
    if (!reason.isEmpty()) {
        ui_->warningLabel->setMinimumWidth(360);
        adjustSize();
    } else {
        ui_->warningLabel->setMinimumWidth(0);
    }
    move_center();
    exec();
}

void PortWarningDialog::show_name_missing() {
    ui_->warningLabel->setText(QStringLiteral("请填写保存名称"));
    ui_->warningLabel->setWordWrap(false);
    ui_->warningLabel->setMinimumWidth(0);
    resize(layout_size_);
    move_center();
    exec();
}

void PortWarningDialog::show_message(const QString& text) {
    ui_->warningLabel->setText(text);
    move_center();
    exec();
}
