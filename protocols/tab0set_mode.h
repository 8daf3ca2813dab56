// The distance page's protocol dialog: the protocol and its parameters for page 0.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>

#include "ui_xieyixz.h"

class AppContext;

class Tab0setMode : public QDialog, public Ui_xieyiyset {
    Q_OBJECT
  public:
    explicit Tab0setMode(AppContext& ctx);

    int select_mode = 0;                     // mode of the protocol box's current entry
    int use_mode = 0;                        // entry last confirmed with OK
    int key_val = 0;                         // 1 while the dialog closes through OK
    std::atomic<double> sendcmd_cycle{0.5};  // page 0 command cycle, seconds
    std::atomic<int> slave_addr{1};
    std::atomic<int> data_num{1};
    std::atomic<int> data_width{8};
    QString data_type;
    std::atomic<int> data_index{1};

    void move_center();
    void tab0_dialog_show();
    void line_edit_ctr();
    void set_para();
    void ok_button();
    void cancel_button();
    void custom_set();
    void trip_sw();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    AppContext& ctx_;
};
