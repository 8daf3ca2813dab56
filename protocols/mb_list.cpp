/*
 * Builds the dialog from its form and centres it over the main window.
 */
#include "protocols/mb_list.h"

#include "app/app_context.h"

MbList::MbList(AppContext& ctx) : ctx_(ctx) {
    setupUi(this);
}

void MbList::move_center() {
    center_over(*this, ctx_.ui_app);
}
