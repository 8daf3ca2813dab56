// The warning dialog of the link and the model editor. Its texts are Chinese in both
// languages.
#pragma once

#include <QDialog>

#include "ui_port_warning_dialog.h"

class ComDialog : public QDialog, public Ui_Dialog {
    Q_OBJECT
  public:
    explicit ComDialog(QWidget& main_window);

    void move_center();
    void com_dialog_show();        // "无法打开串口"
    void file_name_dialog_show();  // "请填写保存名称"
  public slots:
    void com_dialog_close();

  private:
    QWidget& main_;
};
