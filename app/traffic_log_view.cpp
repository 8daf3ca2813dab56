#include "app/traffic_log_view.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

#include "app/main_ui.h"
#include "link/page.h"
#include "link/singal_box.h"
#include "link/traffic_log.h"

TrafficLogView::TrafficLogView(MainUi& ui, const PageRegistry& pages, SingalBox& bridge,
                               std::function<void(const QString&)> console)
    : ui_(ui), pages_(pages), bridge_(bridge), console_(std::move(console)) {}

void TrafficLogView::connect_bridge() {
    QObject::connect(&bridge_, &SingalBox::singal_com_tr_cnt, &ui_,
                     [this](int rx, int tx) { reflash_com_cnt(rx, tx); });
    QObject::connect(
        &bridge_, &SingalBox::singal_comrx, &ui_,
        [this](double time, int count, const QByteArray& bytes, const QString& direction,
               int page) { data_display(time, count, bytes, direction, page); });
}

void TrafficLogView::reflash_com_cnt(int rx_count, int tx_count) {
    ui_.label_15->setText(QStringLiteral("RX: %1").arg(rx_count));
    ui_.label_14->setText(QStringLiteral("TX: %1").arg(tx_count));
}

QStringList* TrafficLogView::capture_names(const QString& prefix) {
    if (prefix == QLatin1String("dist_"))
        return &bridge_.save_dfile_name;
    if (prefix == QLatin1String("modbus_"))
        return &bridge_.save_mfile_name;
    if (prefix == QLatin1String("com_"))
        return &bridge_.save_file_name;
    return nullptr;
}

void TrafficLogView::data_display(double time, int count, const QByteArray& bytes,
                                  const QString& direction, int page) {
    ++bridge_.rx_cnt;
    if (bridge_.rx_cnt == 1)
        bridge_.rx_time_save = time;
    const Page* owner = pages_.at(page);
    const TrafficLogTarget target = owner ? owner->log_target() : TrafficLogTarget();
    if (!owner || !target.box)
        return;  // counted (and may have set the time base), not shown
    const QByteArray shown = bytes.left(std::max(0, count));
    const QString line = traffic_log::entry_prefix(time, bridge_.rx_time_save, direction) +
                         owner->log_text(shown) + QStringLiteral("\r\n");
    QTextCursor cursor = target.box->textCursor();
    cursor.insertText(line);
    cursor.movePosition(QTextCursor::End);
    target.box->setTextCursor(cursor);
    const QStringList* names = capture_names(target.capture_prefix);
    if (target.capture && target.capture->isChecked() && names && !names->isEmpty())
        append_capture_line(*names, owner->capture_bytes(line));
}

void TrafficLogView::append_capture_line(const QStringList& names, const QByteArray& line) {
    QDir().mkpath(QStringLiteral("./save"));
    QFile file(names.last());
    const bool ok =
        file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size();
    file.close();
    if (!ok && !capture_failure_reported_) {
        // Said once per run: the log box still shows every entry.
        capture_failure_reported_ = true;
        console_(QStringLiteral("无法写入保存文件：%1").arg(names.last()));
    }
}
