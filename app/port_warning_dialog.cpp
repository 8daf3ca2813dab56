#include "app/port_warning_dialog.h"

#include "app/main_window.h"
#include "pages/widget_helpers.h"

PortWarningDialog::PortWarningDialog(QWidget& main_window) : main_(main_window) {
    setupUi(this);
}

void PortWarningDialog::move_center() {
    center_over(*this, main_);
}

void PortWarningDialog::show_cannot_open(const QString& reason) {
    const QString cannot_open = QStringLiteral("无法打开串口");
    // The dialog is narrow: a reason wraps below the warning.
    warningLabel->setWordWrap(!reason.isEmpty());
    warningLabel->setText(reason.isEmpty() ? cannot_open
                                           : cannot_open + QLatin1Char('\n') + reason);
    move_center();
    exec();
}

void PortWarningDialog::show_name_missing() {
    warningLabel->setText(QStringLiteral("请填写保存名称"));
    move_center();
    exec();
}

void PortWarningDialog::close_warning() {
    close();
}
