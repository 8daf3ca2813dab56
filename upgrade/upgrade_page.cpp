/*
 * Connects page 4 to the upgrade record and the bridge's signals. Cycle and gap times both follow
 * the record's current step, and entering the page sets the send flag from the download button's
 * label.
 */
#include "upgrade/upgrade_page.h"

#include "app/language_page.h"
#include "app/main_ui.h"
#include "link/link_thread.h"
#include "link/notifying_flag.h"
#include "link/singal_box.h"
#include "link/uart_com.h"
#include "upgrade/download_file.h"
#include "upgrade/updata_pro.h"

UpgradePage::UpgradePage(MainUi& ui, UpdataPro& record, DownloadFile& packets,
                         NotifyingFlag& send_enable, UartCom& uart, SingalBox& bridge,
                         LinkThread& link)
    : ui_(ui),
      record_(record),
      packets_(packets),
      send_enable_(send_enable),
      uart_(uart),
      bridge_(bridge),
      link_(link) {}

void UpgradePage::cmd_step() {}

void UpgradePage::reply_step(const QByteArray& reply) {
    Q_UNUSED(reply);
}

double UpgradePage::cycle_seconds(double previous) const {
    return record_.engine_cycle(previous);
}

// Read on each call, so a step change takes effect at the next gap.
double UpgradePage::gap_seconds() const {
    return record_.pack_type == 0 ? 0.1 : 0.01;
}

// The label is compared in the current language, so button text and language_mode must change
// together; a mismatch gives 0 and sending stays off.
void UpgradePage::activated() {
    // An upgrade that is running (the download button reads "停止") resumes its sends.
    send_enable_ = ui_.pushButton_28->text() ==
                           language_page::ui_text(QStringLiteral("停止"), ui_.language_mode)
                       ? 1
                       : 0;
}

void UpgradePage::make_connections() {
    // With ui_ as context, the lambdas run in its thread even if the signal comes from another.
    // They capture this page, which must therefore outlive the connections; a second call would
    // double every delivery.
    QObject::connect(&bridge_, &SingalBox::singal_text, &ui_,
                     [this](int d, int q) { process_status(d, q); });
    QObject::connect(&bridge_, &SingalBox::singal_baud, &ui_,
                     [this](const QString& speed) { baudrate_change(speed); });
    QObject::connect(&bridge_, &SingalBox::singal_progarm_time, &ui_,
                     [this](double s) { program_time(s); });
}

void UpgradePage::process_status(int download_status, int query_status) {
    Q_UNUSED(download_status);
    Q_UNUSED(query_status);
}

void UpgradePage::baudrate_change(const QString& speed) {
    // A selection by the program: it does not reopen the port.
    const int index = ui_.comboBox_2->findText(speed);
    // Guards against -1, which would clear the selection.
    if (index >= 0)
        ui_.comboBox_2->setCurrentIndex(index);
}

void UpgradePage::program_time(double seconds) {
    Q_UNUSED(seconds);
}
