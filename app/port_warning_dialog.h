// The warning dialog of the link and the model editor. Its texts are Chinese in both
// languages.
#pragma once

#include <QDialog>

#include "ui_port_warning_dialog.h"

class PortWarningDialog : public QDialog, public Ui_PortWarningDialog {
    Q_OBJECT
  public:
    explicit PortWarningDialog(QWidget& main_window);

    void move_center();
    // "无法打开串口", and under it why (in the current language) when known.
    void show_cannot_open(const QString& reason = QString());
    void show_name_missing();  // "请填写保存名称"
  public slots:
    void close_warning();

  private:
    QWidget& main_;
    QSize layout_size_;  // the size the form gives it
};
