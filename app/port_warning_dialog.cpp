#include "app/port_warning_dialog.h"

#include "pages/widget_helpers.h"
#include "ui_port_warning_dialog.h"

#include <QLabel>
#include <QLayout>

PortWarningDialog::PortWarningDialog(QWidget& main_window)
    : ui_(new Ui::PortWarningDialog), main_(main_window) {
    ui_->setupUi(this);
    layout_size_ = size();
    content_size_ = ui_->warningContent->size();
    connect(ui_->warningOkButton, &QPushButton::clicked, this, &QDialog::close);
}

PortWarningDialog::~PortWarningDialog() = default;

void PortWarningDialog::move_center() {
    center_over(*this, main_);
}

void PortWarningDialog::fit_to_text(bool may_grow) {
    QWidget* content = ui_->warningContent;
    QLabel* label = ui_->warningLabel;
    label->setWordWrap(false);
    label->setMinimumSize(0, 0);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
    content->resize(content_size_);
    resize(layout_size_);
    if (!may_grow)
        return;
    // The form holds one short line at a fixed size. A longer text (a reason under the first
    // line: a path, a permission hint with its fix) widens the content and the dialog to hold
    // it whole, and wraps only beyond kWidestText.
    if (label->sizeHint().width() > kWidestText) {
        label->setWordWrap(true);
        label->setFixedWidth(kWidestText);
        label->setMinimumHeight(label->heightForWidth(kWidestText));
    }
    content->layout()->activate();
    const QSize grown = content->layout()->sizeHint().expandedTo(content_size_);
    content->resize(grown);
    resize(layout_size_ + (grown - content_size_));
}

void PortWarningDialog::show_cannot_open(const QString& reason) {
    ui_->warningLabel->setText(reason.isEmpty() ? QStringLiteral("无法打开串口")
                                                : QStringLiteral("无法打开串口\n") + reason);
    fit_to_text(!reason.isEmpty());
    move_center();
    exec();
}

void PortWarningDialog::show_name_missing() {
    ui_->warningLabel->setText(QStringLiteral("请填写保存名称"));
    fit_to_text(false);
    move_center();
    exec();
}

void PortWarningDialog::show_message(const QString& text) {
    ui_->warningLabel->setText(text);
    fit_to_text(true);
    move_center();
    exec();
}
