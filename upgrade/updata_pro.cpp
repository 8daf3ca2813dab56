/*
 * Supplies the engine's cycle time from the shared upgrade record and mirrors a speed change in
 * the port's combo box.
 */
#include "upgrade/updata_pro.h"

#include "app/app_context.h"
#include "link/singal_box.h"

UpdataPro::UpdataPro(AppContext& ctx) : ctx_(ctx) {}

void UpdataPro::engine_cmd_step() {}

void UpdataPro::engine_reply_step(const QByteArray& buf, int len) {
    Q_UNUSED(buf);
    Q_UNUSED(len);
}

// Atomics are read afresh on each call, so a changed step or timeout counts from the next one.
// With the defaults, step 2 gives 1.0 s, step 1 gives 0.5 s, and step 3 returns `previous`.
double UpdataPro::engine_cycle(double previous) const {
    switch (pack_type.load()) {
        case 2:
            return download_timeout;
        case 1:
            return handshake_timeout;
        case 5:
            return ajust_baud_timeout;
        case 0:
            return check_ver_timeout;
        default:
            return previous;
    }
}

void SingalBox::process_status(int download_status, int query_status) {
    Q_UNUSED(download_status);
    Q_UNUSED(query_status);
}

void SingalBox::baudrate_change(const QString& speed) {
    // A selection by the program: it does not reopen the port.
    const int index = ctx_.ui_app.comboBox_2->findText(speed);
    // findText gives -1 for an unlisted speed; the current selection then stays.
    if (index >= 0)
        ctx_.ui_app.comboBox_2->setCurrentIndex(index);
}

void SingalBox::program_time(double seconds) {
    Q_UNUSED(seconds);
}
