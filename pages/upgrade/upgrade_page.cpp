#include "pages/upgrade/upgrade_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "link/link_thread.h"
#include "link/link_times.h"
#include "link/network_port_name.h"
#include "link/notifying_flag.h"
#include "link/serial_link.h"
#include "pages/page_services.h"
#include "pages/texts.h"
#include "pages/upgrade/upgrade_record.h"
#include "ui_upgrade_page.h"

namespace {

QString default_file_dialog(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

}  // namespace

UpgradePage::UpgradePage(PageServices& services)
    : form_(std::make_unique<Ui::UpgradePageForm>()),
      ui_(*form_),
      send_enabled_(services.send_enabled),
      serial_link_(services.serial_link),
      link_(services.link),
      times_(services.link_times),
      language_(services.language),
      current_speed_(services.current_speed),
      line_framing_(services.line_framing),
      clock_(services.clock),
      console_(services.console),
      process_(record_, image_),
      choose_file_(default_file_dialog) {
    qRegisterMetaType<UpgradeStatus>("UpgradeStatus");
    // The speed the upgrade moved the port to, shown in the top bar's box (the signal comes
    // from the link thread; the page lives in the GUI thread).
    connect(this, &UpgradePage::speedChanged, this,
            [show = services.show_speed](const QString& speed) { show(speed); });
    // The page's content; the shell puts it under its tab, which then owns it.
    content_ = new QWidget();
    ui_.setupUi(content_);
    // The upgrade progress reaches the bar through a signal, so any thread may report it.
    connect(this, &UpgradePage::progressChanged, ui_.downloadProgressBar, &QProgressBar::setValue);
    ui_.downloadProgressBar->setValue(0);
    ui_.firmwarePathEdit->setReadOnly(true);  // the chosen firmware file is picked, not typed
    // The speed slider is usable exactly while "调速" is ticked.
    ui_.speedSlider->setEnabled(ui_.speedControlBox->isChecked());
}

UpgradePage::~UpgradePage() {
    // Never put under a tab: nobody else deletes it.
    if (content_ && !content_->parent())
        delete content_;
}

// ---- link thread ----

// The upgrade's actions include reopening the port between sends, so the page carries them
// all out itself, in their order.
LinkEffects UpgradePage::cycle_due() {
    execute(process_.cycle());
    return {};
}

LinkEffects UpgradePage::reply_framed(const QByteArray& reply) {
    execute(process_.reply(reply));
    return {};
}

double UpgradePage::cycle_seconds(double previous) const {
    return record_.engine_cycle(previous);
}

double UpgradePage::gap_seconds() const {
    return record_.reply_gap();
}

void UpgradePage::execute(const UpgradeActions& actions) {
    for (const UpgradeAction& a : actions) {
        switch (a.kind) {
            case UpgradeAction::Send:
                serial_link_.send_data(a.bytes);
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
                emit speedChanged(QString::number(a.value));
                break;
            case UpgradeAction::ShowStatus:
                post_status(a.download, a.query);
                break;
            case UpgradeAction::Progress:
                emit progressChanged(a.value);
                break;
            case UpgradeAction::Elapsed:
                report_elapsed();
                break;
            case UpgradeAction::SendingOn:
                send_enabled_ = 1;
                break;
            case UpgradeAction::SendingOff:
                send_enabled_ = 0;
                break;
            case UpgradeAction::Console:
                if (console_)
                    console_(a.text);
                break;
            case UpgradeAction::Remember:
            case UpgradeAction::Forget:
                break;  // the record (in memory) keeps what each port took
        }
    }
}

void UpgradePage::reopen(int baud) {
    const QString name = serial_link_.open_port_name();
    const qint32 before = serial_link_.open_baud_rate();
    if (name.isEmpty())
        return;  // the port is not open: nothing to move
    PortSettings s = framing_;
    s.name = name;
    s.baud = baud;
    serial_link_.close_port();
    if (serial_link_.open_port(s)) {
        emit speedChanged(QString::number(baud));
        return;
    }
    // The adapter refused the speed: back to the speed it ran at, so that the port, the speed
    // box and what the upgrade believes agree; the step then runs out of attempts. When the
    // bootloader had answered at that speed, it listens there: the run's end names it.
    if (record_.download_status == DownloadStatus::SpeedChanged)
        record_.stranded_baud = baud;
    s.baud = before;
    if (serial_link_.open_port(s)) {
        record_.port_baud = before;
        record_.speed_changed = before != record_.default_speed;
        emit speedChanged(QString::number(before));
        return;
    }
    // Not even that: the link ends as for a failed device.
    link_.worker()->on_backend_failed(QStringLiteral("reopening at %1 baud failed").arg(baud));
}

void UpgradePage::return_to(int baud) {
    // The box shows the user's speed in every case: the port runs at it again, or the next
    // open uses it.
    const QString name = serial_link_.open_port_name();
    if (!name.isEmpty()) {
        PortSettings s = framing_;
        s.name = name;
        s.baud = baud;
        serial_link_.close_port();
        if (!serial_link_.open_port(s)) {
            // Staying at the upgrade speed would leave the port talking to an abandoned
            // bootloader: the link ends as for a failed device.
            emit speedChanged(QString::number(baud));
            link_.worker()->on_backend_failed(
                QStringLiteral("reopening at %1 baud failed").arg(baud));
            return;
        }
    }
    emit speedChanged(QString::number(baud));
}

void UpgradePage::post_status(DownloadStatus download_status, QueryStatus query_status) {
    emit statusChanged(record_.status(download_status, query_status), ++status_serial_);
}

void UpgradePage::report_elapsed() {
    emit elapsedMeasured(clock_() - run_start_);
}

// ---- GUI thread ----

void UpgradePage::run_and_show(const std::function<UpgradeActions()>& operation) {
    // The statuses are taken in the link thread right after the operation, in order with the
    // statuses that cycles and replies post there; shown here at once, they make any status
    // still queued from before the click count as older.
    struct Taken {
        UpgradeStatus status;
        quint64 serial = 0;
    };
    auto taken = std::make_shared<Taken>();
    const bool done = link_.run_sync([this, operation, taken] {
        if (operation)
            execute(operation());
        taken->status = record_.status(record_.download_status, record_.query_status);
        taken->serial = ++status_serial_;
        // Also queued, for the case that the bounded wait gave up before this ran.
        emit statusChanged(taken->status, taken->serial);
    });
    if (done)
        show_if_newer(taken->status, taken->serial);
}

void UpgradePage::show_if_newer(const UpgradeStatus& status, quint64 serial) {
    if (serial <= shown_serial_)
        return;
    shown_serial_ = serial;
    show_statuses(status);
}

UpgradeRequest UpgradePage::read_request() const {
    UpgradeRequest r;
    r.image = ui_.firmwarePathEdit->text();
    r.packet_size = ui_.packetLengthBox->currentText().toInt();
    int address = 0;
    if (UpgradeProcess::address_valid(ui_.downloadAddressEdit->text(), &address))
        r.address = address;
    // The slider is usable exactly while "调速" is ticked; its positions are the transfer
    // speeds from the slowest.
    if (ui_.speedControlBox->isChecked()) {
        const std::vector<int>& speeds = UpgradeProcess::transfer_speeds();
        const int position =
            std::clamp(ui_.speedSlider->value(), 0, static_cast<int>(speeds.size()) - 1);
        r.speed = speeds[static_cast<std::size_t>(position)];
    }
    r.resume = ui_.resumeRadio->isChecked();
    r.connection_baud = current_speed_().toInt();
    return r;
}

void UpgradePage::activated() {
    // An upgrade that is running resumes its sends.
    send_enabled_ = upgrade_running() ? 1 : 0;
}

void UpgradePage::choose_image() {
    const QString path =
        choose_file_(content_->window(), QStringLiteral("选择文件"), firmware_folder_,
                     QStringLiteral("Bin files(*.bin);;All Files(*)"));
    if (path.isEmpty())
        return;  // cancelled: nothing changes
    firmware_choice_ = QStringList{path, QStringLiteral("Bin files(*.bin)")};
    ui_.firmwarePathEdit->setText(path);
    firmware_folder_ = QFileInfo(path).path();
}

void UpgradePage::mark_start() {
    start_time_ = clock_();
    ui_.elapsedTimeLabel->setText(
        texts::text_for(QStringLiteral("烧录耗时"), language_number(language_)));
}

void UpgradePage::download_clicked() {
    mark_start();
    if (upgrade_running())
        stop_upgrade();
    else
        start_upgrade();
}

void UpgradePage::start_upgrade() {
    UpgradeRequest request = read_request();
    bad_address_ = ui_.downloadAddressEdit->text();
    const PortSettings framing = serial_settings::port_settings(QString(), 0, line_framing_());
    const double start = start_time_;
    // By value: the operation may finish after a bounded wait has given up on it.
    run_and_show([this, request, framing, start]() mutable {
        request.port_open = serial_link_.is_open();
        if (request.port_open) {
            const QString name = serial_link_.open_port_name();
            request.port = serial_link_.open_port_identity();
            request.line_speed_fixed = network_port::line_speed_is_fixed(name);
        }
        // The line is asked first whether it can run at the transfer speed: the bootloader
        // hears of no speed the line refuses.
        if (!request.line_speed_fixed)
            if (const std::optional<int> baud = process_.line_speed_to_check(request)) {
                const PortOpenResult line = serial_link_.try_speed(*baud);
                if (!line.ok()) {
                    request.line_refused_speed = true;
                    if (console_)
                        console_(port_open_text(line, 0));
                }
            }
        framing_ = framing;
        run_start_ = start;
        return process_.start_upgrade(request);
    });
}

void UpgradePage::stop_upgrade() {
    run_and_show([this] { return process_.stop_upgrade(); });
}

void UpgradePage::query_clicked() {
    if (!query_running() && !upgrade_running()) {
        UpgradeRequest request = read_request();
        bad_address_ = ui_.downloadAddressEdit->text();
        const PortSettings framing = serial_settings::port_settings(QString(), 0, line_framing_());
        run_and_show([this, request, framing]() mutable {
            request.port_open = serial_link_.is_open();
            framing_ = framing;
            return process_.start_query(request);
        });
    } else if (query_running()) {
        run_and_show([this] { return process_.stop_query(); });
    } else {
        run_and_show(nullptr);  // an upgrade runs: both status lines are refreshed
    }
}

void UpgradePage::port_closed_by_user(bool current) {
    if (!current)
        return;
    link_.run_sync([this] { execute(process_.port_closed_by_user()); });
}

void UpgradePage::link_lost() {
    link_.run_sync([this] { execute(process_.link_lost()); });
}

void UpgradePage::show_port_problem(const QString& reason) {
    // After the statuses the link's end queued: the status line ends with why.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            ui_.downloadStatusLabel->setText(status_line(shown_) + QStringLiteral("  ") + reason);
        },
        Qt::QueuedConnection);
}

void UpgradePage::speed_box_toggled() {
    // The slider follows the tick, so that the two can never disagree.
    ui_.speedSlider->setEnabled(ui_.speedControlBox->isChecked());
}

QString UpgradePage::status_line(const UpgradeStatus& status) const {
    return upgrade_status_line(status, bad_address_, language_number(language_));
}

void UpgradePage::show_statuses(const UpgradeStatus& status) {
    const int lang = language_number(language_);
    shown_ = status;
    ui_.downloadStatusLabel->setText(status_line(status));
    if (status.query == QueryStatus::VersionReceived)
        ui_.versionLabel->setText(version_line(status, lang));
    else if (status.query == QueryStatus::BadAddress)
        ui_.versionLabel->setText(texts::text_for(QStringLiteral("下载地址"), lang) +
                                  QStringLiteral(" 0-255：") + bad_address_);
    else
        ui_.versionLabel->setText(texts::query_status_text(status_number(status.query), lang));
    show_button_captions(lang);
}

void UpgradePage::show_button_captions(int language) {
    ui_.downloadButton->setText(texts::text_for(
        upgrade_running() ? QStringLiteral("停止") : QStringLiteral("下载"), language));
    ui_.queryVersionButton->setText(texts::text_for(
        query_running() ? QStringLiteral("停止") : QStringLiteral("查询"), language));
}

void UpgradePage::show_elapsed(double seconds) {
    const int lang = language_number(language_);
    ui_.elapsedTimeLabel->setText(texts::text_for(QStringLiteral("烧录耗时"), lang) +
                                  QString::number(seconds, 'f', 3) + QStringLiteral(" ") +
                                  texts::text_for(QStringLiteral("秒"), lang));
}

void UpgradePage::make_connections() {
    // The settings may have restored the tick; from here on the slider follows it.
    speed_box_toggled();
    connect(this, &UpgradePage::statusChanged, this,
            [this](const UpgradeStatus& status, quint64 serial) { show_if_newer(status, serial); });
    connect(this, &UpgradePage::elapsedMeasured, this, [this](double s) { show_elapsed(s); });
    connect(ui_.chooseFileButton, &QPushButton::clicked, this, [this] { choose_image(); });
    connect(ui_.downloadButton, &QPushButton::clicked, this, [this] { download_clicked(); });
    connect(ui_.queryVersionButton, &QPushButton::clicked, this, [this] { query_clicked(); });
    connect(ui_.speedControlBox, &QCheckBox::clicked, this, [this] { speed_box_toggled(); });
}

QWidget* UpgradePage::widget() {
    return content_;
}

// The download address comes back only when it is one the download would take (0 to 255);
// anything else, a 10 000-character text included, leaves the box as it is.
SettingsRow UpgradePage::address_row() {
    SettingsRow row =
        settings_rows::field(QStringLiteral("download_addr"), ui_.downloadAddressEdit);
    const auto put = row.load;
    row.load = [put](const QString& stored) {
        if (UpgradeProcess::address_valid(stored, nullptr))
            put(stored);
    };
    return row;
}

std::vector<SettingsRow> UpgradePage::settings_rows() {
    using namespace settings_rows;
    QCheckBox* speed_switch = ui_.speedControlBox;
    QSlider* speed = ui_.speedSlider;
    QLineEdit* path = ui_.firmwarePathEdit;
    return {
        // Only the folder of the stored firmware is used: the file dialog opens there. While
        // no file was chosen the file keeps the stored path.
        {QStringLiteral("fileware_path"),
         [this](const QString& stored) {
             if (!stored.isEmpty())
                 firmware_folder_ = QFileInfo(stored).path();
         },
         [path]() -> std::optional<QString> {
             if (path->text().isEmpty())
                 return std::nullopt;
             return path->text();
         }},
        address_row(),
        entry(QStringLiteral("download_pake_len"), ui_.packetLengthBox),
        number(QStringLiteral("ajust_download_speed"), speed),
        {QStringLiteral("ajust_speed_sw"),
         [speed_switch, speed](const QString& stored) {
             const bool on = stored != bool_text(false);
             speed_switch->setChecked(on);
             speed->setEnabled(on);
         },
         [speed_switch] { return std::optional<QString>(bool_text(speed_switch->isChecked())); }},
        checked_unless_false(QStringLiteral("continue_download"), ui_.resumeRadio),
    };
}

std::vector<TextRow> UpgradePage::text_rows() {
    using namespace text_rows;
    // The status line and the programming time start over.
    return {
        title(ui_.upgradeSettingsGroup, "参数设置"),
        text(ui_.downloadAddressLabel, "下载地址"),
        text(ui_.packetLengthLabel, "数据长度"),
        title(ui_.firmwareGroup, "固件升级"),
        text(ui_.chooseFileButton, "选择文件"),
        text(ui_.speedLabel, "烧录速度"),
        text(ui_.speedDefaultLabel, "默认"),
        text(ui_.speedMiddleLabel, "中"),
        text(ui_.speedHighLabel, "高"),
        text(ui_.speedControlBox, "调速"),
        text(ui_.resumeRadio, "续存"),
        title(ui_.sensorInfoGroup, "传感器信息"),
        text(ui_.downloadStatusLabel, "状态显示"),
        text(ui_.versionCaptionLabel, "软件版本"),
        text(ui_.elapsedTimeLabel, "烧录耗时"),
    };
}

void UpgradePage::retranslate(int language) {
    Page::retranslate(language);
    show_button_captions(language);
}
