/*
 * Builds the dialog from its form and centres it over the main window.
 */
#include "protocols/modbus_dialog.h"

#include "app/app_context.h"

ModbusDialog::ModbusDialog(AppContext& ctx) : ctx_(ctx) {
    setupUi(this);
}

void ModbusDialog::move_center() {
    center_over(*this, ctx_.ui_app);
}
