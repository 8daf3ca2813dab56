#include "pages/upgrade/upgrade_page.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/serial_settings_dialog.h"
#include "pages/texts.h"
#include "app/main_window.h"
#include "link/link_thread.h"
#include "link/notifying_flag.h"
#include "link/link_signals.h"
#include "link/link_times.h"
#include "link/serial_link.h"
#include "frames/firmware_image.h"
#include "pages/upgrade/upgrade_record.h"

namespace {

QString default_file_dialog(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

}  // namespace

UpgradePage::UpgradePage(MainWindow& ui, UpdataPro& record, DownloadFile& packets,
                         NotifyingFlag& send_enable, SerialLink& uart, LinkSignals& bridge,
                         LinkThread& link, LinkTimes& tick, const SerialSettingsDialog& comset,
                         std::function<double()> clock, std::function<void(const QString&)> console)
    : ui_(ui),
      record_(record),
      send_enable_(send_enable),
      uart_(uart),
      bridge_(bridge),
      link_(link),
      times_(tick),
      comset_(comset),
      clock_(std::move(clock)),
      console_(std::move(console)),
      process_(record, packets),
      choose_file_(default_file_dialog) {
    // The speed slider is usable exactly while "调速" is ticked.
    ui_.horizontalSlider->setEnabled(ui_.checkBox_28->isChecked());
}

// ---- link thread ----

void UpgradePage::cmd_step() {
    execute(process_.cycle());
}

void UpgradePage::reply_step(const QByteArray& reply) {
    execute(process_.reply(reply));
}

double UpgradePage::cycle_seconds(double previous) const {
    return record_.engine_cycle(previous);
}

double UpgradePage::gap_seconds() const {
    return record_.pack_type == 0 ? 0.1 : 0.01;
}

void UpgradePage::execute(const UpgradeActions& actions) {
    for (const UpgradeAction& a : actions) {
        switch (a.kind) {
            case UpgradeAction::Send:
                uart_.send_data(a.bytes);
                break;
            case UpgradeAction::SendNow:
                times_.last_write = 0.0;
                break;
            case UpgradeAction::Reopen:
                reopen(a.value);
                break;
            case UpgradeAction::Return:
                return_to(a.value);
                break;
            case UpgradeAction::ShowSpeed:
                emit bridge_.speedChanged(QString::number(a.value));
                break;
            case UpgradeAction::ShowStatus:
                emit bridge_.statusChanged(a.value, a.value2);
                break;
            case UpgradeAction::Progress:
                emit ui_.progressChanged(a.value);
                break;
            case UpgradeAction::Elapsed:
                paogram_finsh_time();
                break;
            case UpgradeAction::SendingOn:
                send_enable_ = 1;
                break;
            case UpgradeAction::SendingOff:
                send_enable_ = 0;
                break;
            case UpgradeAction::Console:
                if (console_)
                    console_(a.text);
                break;
        }
    }
}

void UpgradePage::reopen(int baud) {
    const QString name = uart_.open_port_name();
    const qint32 before = uart_.open_baud_rate();
    if (name.isEmpty())
        return;  // the port is not open: nothing to move
    PortSettings s = framing_;
    s.name = name;
    s.baud = baud;
    uart_.close_port();
    if (uart_.open_port(s)) {
        emit bridge_.speedChanged(QString::number(baud));
        return;
    }
    // The adapter refused the speed: back to the speed it ran at, so that the port, the speed
    // box and what the upgrade believes agree; the step then runs out of attempts.
    s.baud = before;
    if (uart_.open_port(s)) {
        record_.baud_change_flag = before != record_.default_baud_set2 ? 1 : 0;
        emit bridge_.speedChanged(QString::number(before));
        return;
    }
    // Not even that: the link ends as for a failed device.
    link_.worker()->on_backend_failed(QStringLiteral("reopening at %1 baud failed").arg(baud));
}

void UpgradePage::return_to(int baud) {
    // The box shows the user's speed in every case: the port runs at it again, or the next
    // open uses it.
    const QString name = uart_.open_port_name();
    if (!name.isEmpty()) {
        PortSettings s = framing_;
        s.name = name;
        s.baud = baud;
        uart_.close_port();
        if (!uart_.open_port(s)) {
            // Staying at the upgrade speed would leave the port talking to an abandoned
            // bootloader: the link ends as for a failed device.
            emit bridge_.speedChanged(QString::number(baud));
            link_.worker()->on_backend_failed(
                QStringLiteral("reopening at %1 baud failed").arg(baud));
            return;
        }
    }
    emit bridge_.speedChanged(QString::number(baud));
}

void UpgradePage::paogram_finsh_time() {
    emit bridge_.elapsedMeasured(clock_() - start_program_time_.load());
}

// ---- GUI thread ----

void UpgradePage::run(const std::function<UpgradeActions()>& operation) {
    link_.run_sync([this, operation] { execute(operation()); });
}

UpgradePageValues UpgradePage::read_page() const {
    UpgradePageValues v;
    v.slider_enabled = ui_.horizontalSlider->isEnabled();
    v.slider = ui_.horizontalSlider->value();
    v.packet_size = ui_.comboBox_6->currentText().toInt();
    v.connection_baud = ui_.baudRateBox->currentText().toInt();
    v.address_text = ui_.lineEdit_26->text();
    v.speed_ticked = ui_.checkBox_28->isChecked();
    v.resume_ticked = ui_.radioButton->isChecked();
    v.path = ui_.lineEdit_24->text();
    return v;
}

void UpgradePage::activated() {
    // An upgrade that is running (the download button reads "停止") resumes its sends.
    send_enable_ = ui_.pushButton_28->text() ==
                           texts::text_for(QStringLiteral("停止"), ui_.language_mode)
                       ? 1
                       : 0;
}

void UpgradePage::getfile() {
    const QString path = choose_file_(&ui_, QStringLiteral("选择文件"), ui_.fileware_path,
                                      QStringLiteral("Bin files(*.bin);;All Files(*)"));
    if (path.isEmpty())
        return;  // cancelled: nothing changes
    ui_.openfile_name = QStringList{path, QStringLiteral("Bin files(*.bin)")};
    ui_.lineEdit_24->setText(path);
    ui_.fileware_path = QFileInfo(path).path();
}

void UpgradePage::paogram_start_time() {
    start_program_time_ = clock_();
    ui_.label_29->setText(texts::text_for(QStringLiteral("烧录耗时"), ui_.language_mode));
}

void UpgradePage::program_update() {
    paogram_start_time();
    download_button();
    emit bridge_.statusChanged(record_.downloadTip_sta, record_.check_ver_sta);
}

void UpgradePage::download_button() {
    const QString caption = ui_.pushButton_28->text();
    if (caption == texts::text_for(QStringLiteral("下载"), ui_.language_mode))
        button_clicked_process();
    else if (caption == texts::text_for(QStringLiteral("停止"), ui_.language_mode))
        stop_button();
}

void UpgradePage::button_clicked_process() {
    UpgradePageValues values = read_page();
    bad_address_ = values.address_text;
    PortSettings framing;
    framing.data_bits = comset_.data_bits;
    framing.parity = comset_.parity;
    framing.stop_bits = comset_.stop_bits;
    // By value: the operation may finish after a bounded wait has given up on it.
    run([this, values, framing]() mutable {
        values.port_open = uart_.is_open();
        framing_ = framing;
        return process_.button_clicked_process(values);
    });
}

void UpgradePage::stop_button() {
    run([this] { return process_.stop_button(); });
}

void UpgradePage::ver_check_button() {
    const int lang = ui_.language_mode;
    const QString query = ui_.pushButton_30->text();
    if (query == texts::text_for(QStringLiteral("查询"), lang)) {
        if (ui_.pushButton_28->text() == texts::text_for(QStringLiteral("下载"), lang)) {
            UpgradePageValues values = read_page();
            bad_address_ = values.address_text;
            run([this, values]() mutable {
                values.port_open = uart_.is_open();
                return process_.start_query(values);
            });
        }
    } else if (query == texts::text_for(QStringLiteral("停止"), lang)) {
        run([this] { return process_.stop_query(); });
    }
    emit bridge_.statusChanged(record_.downloadTip_sta, record_.check_ver_sta);
}

void UpgradePage::port_closed_by_user(bool current) {
    if (!current)
        return;
    run([this] { return process_.port_closed_by_user(); });
}

void UpgradePage::link_lost() {
    run([this] { return process_.link_lost(); });
}

void UpgradePage::set_baud_rate_onoff() {
    // The slider follows the tick, so that the two can never disagree.
    ui_.horizontalSlider->setEnabled(ui_.checkBox_28->isChecked());
}

QString UpgradePage::status_line(int status) const {
    const int lang = ui_.language_mode;
    if (status == UpgradeProcess::kBadAddress)
        return texts::text_for(QStringLiteral("下载地址"), lang) +
               QStringLiteral(" 0-255：") + bad_address_;
    const QString text = texts::download_status_text(status, lang);
    if (status != 3 && status != 6)
        return text;
    const int error = record_.error_sta;
    QString why;
    if (error > 0)
        why = texts::has_handshake_error(error)
                  ? texts::handshake_error_text(error, lang)
                  : texts::handshake_error_text(255, lang);
    else
        why = texts::text_for(QStringLiteral("传感器没有响应"), lang);
    return text + QStringLiteral("   ") + texts::text_for(QStringLiteral("状态码"), lang) +
           QString::number(error, 16).toUpper() + QStringLiteral("  ") + why;
}

void UpgradePage::process_status(int download_status, int query_status) {
    const int lang = ui_.language_mode;
    ui_.label_24->setText(status_line(download_status));
    ui_.pushButton_28->setText(texts::text_for(
        UpgradeProcess::running_status(download_status) ? QStringLiteral("停止")
                                                        : QStringLiteral("下载"),
        lang));
    if (query_status == 5)
        ui_.label_26->setText(record_.sw_ver());
    else if (query_status == UpgradeProcess::kQueryBadAddress)
        ui_.label_26->setText(texts::text_for(QStringLiteral("下载地址"), lang) +
                              QStringLiteral(" 0-255：") + bad_address_);
    else
        ui_.label_26->setText(texts::query_status_text(query_status, lang));
    ui_.pushButton_30->setText(texts::text_for(
        query_status == 2 ? QStringLiteral("停止") : QStringLiteral("查询"), lang));
}

void UpgradePage::baudrate_change(const QString& speed) {
    // A selection by the program: it does not reopen the port (only the user's choice in the
    // box does). A speed the box lacks is added, so that it always shows the true speed.
    int index = ui_.baudRateBox->findText(speed);
    if (index < 0) {
        ui_.baudRateBox->addItem(speed);
        index = ui_.baudRateBox->count() - 1;
    }
    ui_.baudRateBox->setCurrentIndex(index);
}

void UpgradePage::program_time(double seconds) {
    const int lang = ui_.language_mode;
    ui_.label_29->setText(texts::text_for(QStringLiteral("烧录耗时"), lang) +
                          QString::number(seconds, 'f', 3) + QStringLiteral(" ") +
                          texts::text_for(QStringLiteral("秒"), lang));
}

void UpgradePage::make_connections() {
    // The settings may have restored the tick; from here on the slider follows it.
    set_baud_rate_onoff();
    QObject::connect(&bridge_, &LinkSignals::statusChanged, &ui_,
                     [this](int d, int q) { process_status(d, q); });
    QObject::connect(&bridge_, &LinkSignals::speedChanged, &ui_,
                     [this](const QString& speed) { baudrate_change(speed); });
    QObject::connect(&bridge_, &LinkSignals::elapsedMeasured, &ui_,
                     [this](double s) { program_time(s); });
    QObject::connect(ui_.pushButton_29, &QPushButton::clicked, &ui_, [this] { getfile(); });
    QObject::connect(ui_.pushButton_28, &QPushButton::clicked, &ui_, [this] { program_update(); });
    QObject::connect(ui_.pushButton_30, &QPushButton::clicked, &ui_,
                     [this] { ver_check_button(); });
    QObject::connect(ui_.checkBox_28, &QCheckBox::clicked, &ui_, [this] { set_baud_rate_onoff(); });
}

QWidget* UpgradePage::widget() {
    return ui_.tab_5;
}

std::vector<SettingsRow> UpgradePage::settings_rows() {
    MainWindow& ui = ui_;
    using namespace settings_rows;
    QCheckBox* speed_switch = ui.checkBox_28;
    QSlider* speed = ui.horizontalSlider;
    return {
        // Only the folder of the stored firmware is used: the file dialog opens there. While
        // no file was chosen the file keeps the stored path.
        {QStringLiteral("fileware_path"),
         [&ui](const QString& stored) {
             if (!stored.isEmpty())
                 ui.fileware_path = QFileInfo(stored).path();
         },
         [&ui]() -> std::optional<QString> {
             if (ui.lineEdit_24->text().isEmpty())
                 return std::nullopt;
             return ui.lineEdit_24->text();
         }},
        field(QStringLiteral("download_addr"), ui.lineEdit_26),
        entry(QStringLiteral("download_pake_len"), ui.comboBox_6),
        number(QStringLiteral("ajust_download_speed"), speed),
        {QStringLiteral("ajust_speed_sw"),
         [speed_switch, speed](const QString& stored) {
             const bool on = stored != bool_text(false);
             speed_switch->setChecked(on);
             speed->setEnabled(on);
         },
         [speed_switch] { return std::optional<QString>(bool_text(speed_switch->isChecked())); }},
        checked_unless_false(QStringLiteral("continue_download"), ui.radioButton),
    };
}

std::vector<TextRow> UpgradePage::text_rows() {
    using namespace text_rows;
    MainWindow& m = ui_;
    // The status line and the programming time start over.
    return {
        title(m.groupBox_9, "参数设置"),
        text(m.label_27, "下载地址"),
        text(m.label_28, "数据长度"),
        title(m.groupBox_7, "固件升级"),
        text(m.pushButton_29, "选择文件"),
        text(m.label_20, "烧录速度"),
        text(m.label_21, "默认"),
        text(m.label_22, "中"),
        text(m.label_23, "高"),
        text(m.checkBox_28, "调速"),
        text(m.radioButton, "续存"),
        caption(m.pushButton_28, "下载", "停止"),
        title(m.groupBox_8, "传感器信息"),
        caption(m.pushButton_30, "查询", "停止"),
        text(m.label_24, "状态显示"),
        text(m.label_25, "软件版本"),
        text(m.label_29, "烧录耗时"),
    };
}
