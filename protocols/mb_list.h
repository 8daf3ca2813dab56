// The model editor of page 1.
#pragma once

#include <QDialog>

#include "ui_mb_list.h"

class AppContext;

class MbList : public QDialog, public Ui_mb_list_Dialog {
    Q_OBJECT
  public:
    explicit MbList(AppContext& ctx);
    void move_center();

    int maxval = 99;

  private:
    // The context must outlive the dialog; move_center reads its main window.
    AppContext& ctx_;
};
