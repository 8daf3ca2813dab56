#include "app/port_warning_dialog.h"

#include "app/main_window.h"
#include "pages/widget_helpers.h"

PortWarningDialog::PortWarningDialog(QWidget& main_window) : main_(main_window) {
    setupUi(this);
    layout_size_ = size();
}

void PortWarningDialog::move_center() {
    center_over(*this, main_);
}

void PortWarningDialog::show_cannot_open(const QString& reason) {
    warningLabel->setText(reason.isEmpty() ? QStringLiteral("无法打开串口")
                                           : QStringLiteral("无法打开串口\n") + reason);
    // The reason may be long (a permission hint): the dialog grows to hold it.
    warningLabel->setWordWrap(!reason.isEmpty());
    resize(layout_size_);
    if (!reason.isEmpty()) {
        warningLabel->setMinimumWidth(360);
        adjustSize();
    } else {
        warningLabel->setMinimumWidth(0);
    }
    move_center();
    exec();
}

void PortWarningDialog::show_name_missing() {
    warningLabel->setText(QStringLiteral("请填写保存名称"));
    warningLabel->setWordWrap(false);
    warningLabel->setMinimumWidth(0);
    resize(layout_size_);
    move_center();
    exec();
}

void PortWarningDialog::close_warning() {
    close();
}
