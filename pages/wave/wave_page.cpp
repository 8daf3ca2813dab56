#include "pages/wave/wave_page.h"

#include "pages/texts.h"
#include "app/main_window.h"
#include "link/notifying_flag.h"
#include "link/link_signals.h"
#include "link/serial_link.h"
#include "pages/wave/wave_plot.h"
#include "pages/wave/wave_view_text.h"

namespace {

// How the address box looks while it holds no usable address: no request goes out then.
const char* const kAddressMissingStyle = "QLineEdit { border: 1px solid #d03030; }";

}  // namespace

WavePage::WavePage(MainWindow& ui, WaveDarw& wave_requester, NotifyingFlag& send_enable, SerialLink& uart,
                   LinkSignals& bridge)
    : ui_(ui), fig_(wave_requester), send_enable_(send_enable), uart_(uart), bridge_(bridge) {}

// An empty or unusable address sends nothing: a request to a guessed address could reach
// another sensor on a shared line. The box shows why (take_address).
void WavePage::cmd_step() {
    const int addr = address.load();
    if (addr < 0 || addr > 255)
        return;
    uart_.send_data(fig_.wave_cmd_send(addr, install_mode.load()));
}

void WavePage::reply_step(const QByteArray& reply) {
    const WaveDarw::Verified v = fig_.wave_verify(reply, reply.size());
    if (!v.valid)
        return;
    if (v.figures)
        emit bridge_.figuresReceived(wave_decode::to_variant(*v.figures));
    else if (v.info)
        emit bridge_.infoReceived(wave_decode::to_variant(*v.info));
}

void WavePage::activated() {
    send_enable_ = 1;
}

void WavePage::take_address(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    const bool usable = ok && value >= 0 && value <= 255;
    address = usable ? value : -1;
    ui_.lineEdit_37->setStyleSheet(usable ? QString() : QString::fromLatin1(kAddressMissingStyle));
}

void WavePage::set_display_mode(int mode, int ctrl_cnt) {
    fig_.wave_ctrl_cnt = ctrl_cnt;
    fig_.wave_mode = mode;
}

void WavePage::wave_mode_0(bool checked) {
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(0);
    set_display_mode(m.wave_mode, m.wave_ctrl_cnt);
}

void WavePage::wave_mode_1(bool checked) {
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(1);
    set_display_mode(m.wave_mode, m.wave_ctrl_cnt);
}

void WavePage::wave_mode_2(bool checked) {
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(2);
    set_display_mode(m.wave_mode, m.wave_ctrl_cnt);
}

void WavePage::wave_backward() {
    const wave_view::DisplayMode m =
        wave_view::page_backward({fig_.wave_mode.load(), fig_.wave_ctrl_cnt.load()},
                                 ui_.radioButton_4->isChecked(), fig_.wave_num.load());
    set_display_mode(m.wave_mode, m.wave_ctrl_cnt);
}

void WavePage::wave_forward() {
    const wave_view::DisplayMode m = wave_view::page_forward(
        {fig_.wave_mode.load(), fig_.wave_ctrl_cnt.load()}, ui_.radioButton_4->isChecked(),
        ui_.horizontalSlider_2->value(), fig_.wave_num.load());
    set_display_mode(m.wave_mode, m.wave_ctrl_cnt);
}

void WavePage::make_connections() {
    QObject::connect(&bridge_, &LinkSignals::figuresReceived, &ui_,
                     [this](const QVariantList& v) { wave_data(v); });
    QObject::connect(&bridge_, &LinkSignals::infoReceived, &ui_,
                     [this](const QVariantList& v) { wave_info(v); });
    QObject::connect(ui_.toolButton, &QToolButton::clicked, &ui_, [this] { wave_backward(); });
    QObject::connect(ui_.toolButton_2, &QToolButton::clicked, &ui_, [this] { wave_forward(); });
    QObject::connect(ui_.radioButton_2, &QRadioButton::toggled, &ui_,
                     [this](bool on) { wave_mode_0(on); });
    QObject::connect(ui_.radioButton_3, &QRadioButton::toggled, &ui_,
                     [this](bool on) { wave_mode_1(on); });
    QObject::connect(ui_.radioButton_4, &QRadioButton::toggled, &ui_,
                     [this](bool on) { wave_mode_2(on); });

    // The link thread reads copies of the address and install-mode boxes.
    ui_.lineEdit_37->setPlaceholderText(QStringLiteral("0-255"));
    take_address(ui_.lineEdit_37->text());
    QObject::connect(ui_.lineEdit_37, &QLineEdit::textChanged, &ui_,
                     [this](const QString& t) { take_address(t); });
    install_mode = ui_.checkBox_31->isChecked() ? 1 : 0;
    QObject::connect(ui_.checkBox_31, &QCheckBox::toggled, &ui_,
                     [this](bool on) { install_mode = on ? 1 : 0; });
}

void WavePage::wave_data(const QVariantList& figures) {
    const auto record = wave_decode::figures_from_variant(figures);
    if (!record)
        return;
    const wave_view::FiguresView view =
        wave_view::figures_view(*record, bridge_.product_typel, ui_.language_mode.load());
    ui_.lineEdit_28->setText(view.flight_time);
    ui_.lineEdit_29->setText(view.distance);
    ui_.lineEdit_30->setText(view.gain);
    ui_.lineEdit_31->setText(view.quality);
    if (view.blind_or_lobe)
        ui_.lineEdit_32->setText(*view.blind_or_lobe);
    ui_.lineEdit_33->setText(view.noise);
    ui_.lineEdit_34->setText(view.echo_count);
    ui_.label_41->setText(view.start_time);
    if (view.division)
        ui_.label_42->setText(*view.division);
    if (view.slider)
        ui_.horizontalSlider_2->setValue(*view.slider);
}

void WavePage::wave_info(const QVariantList& info) {
    const auto record = wave_decode::info_from_variant(info);
    if (!record)
        return;
    bridge_.product_typel = record->type_low;
    const wave_view::InfoView view = wave_view::info_view(*record, ui_.language_mode.load());
    if (view.blind_caption)
        ui_.label_34->setText(*view.blind_caption);
    ui_.label_38->setText(view.model);
    ui_.label_39->setText(view.hardware);
    ui_.label_40->setText(view.firmware);
    ui_.lineEdit_35->setText(view.temperature);
    ui_.lineEdit_38->setText(view.processed);
    ui_.lineEdit_39->setText(view.realtime);
}

QWidget* WavePage::widget() {
    return ui_.tab_6;
}

std::vector<TextRow> WavePage::text_rows() {
    using namespace text_rows;
    MainWindow& m = ui_;
    // The figure labels lose the values they carried until the sensor's information arrives
    // again.
    return {
        text(m.label_30, "回波时间"),
        text(m.label_31, "回波距离"),
        text(m.label_32, "增益"),
        text(m.label_33, "信号质量"),
        text(m.label_34, "盲区"),
        text(m.label_35, "底噪"),
        text(m.label_36, "回波个数"),
        text(m.label_37, "温度"),
        text(m.label_48, "处理值"),
        text(m.label_50, "实时值"),
        text(m.label_38, "产品型号"),
        text(m.label_39, "硬件版本"),
        text(m.label_40, "软件版本"),
        text(m.label_41, "起始时间"),
        text(m.label_45, "模组地址"),
        text(m.radioButton_2, "智能"),
        text(m.radioButton_3, "压缩"),
        text(m.radioButton_4, "最大化"),
        text(m.toolButton, "上一页"),
        text(m.toolButton_2, "下一页"),
        text(m.checkBox_31, "安装模式"),
    };
}
