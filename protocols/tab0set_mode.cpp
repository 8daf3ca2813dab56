/*
 * Places the dialog with center_over against ctx_.ui_app, then runs it through exec, so
 * tab0_dialog_show returns to its caller only after a button or the window's own close has ended
 * the dialog.
 */
#include "protocols/tab0set_mode.h"

#include <QCloseEvent>

#include "app/app_context.h"

Tab0setMode::Tab0setMode(AppContext& ctx) : ctx_(ctx) {
    setupUi(this);
}

void Tab0setMode::move_center() {
    center_over(*this, ctx_.ui_app);
}

void Tab0setMode::tab0_dialog_show() {
    move_center();
    exec();
}

void Tab0setMode::line_edit_ctr() {}
void Tab0setMode::set_para() {}
void Tab0setMode::ok_button() {
    key_val = 1;
    close();
}
void Tab0setMode::cancel_button() {
    close();
}
void Tab0setMode::custom_set() {}
void Tab0setMode::trip_sw() {}

void Tab0setMode::closeEvent(QCloseEvent* event) {
    key_val = 0;
    event->accept();
}
