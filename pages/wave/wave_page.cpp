/*
 * Asks the sensor for information and waveforms in turn and shows the replies. On the link thread
 * cycle_due sends the request of the turn and reply_framed decodes what comes back, then hands it
 * on by signals; the GUI thread fills the boxes, the plot and the waiting note. The boxes'
 * settings go the other way: they change request_, and publish() passes it on whole for the next
 * cycle. Curves are connected in the constructor, but figures, information and notes reach the
 * form only after make_connections.
 */
#include "pages/wave/wave_page.h"

#include <QIntValidator>
#include <QLabel>

#include "link/notifying_flag.h"
#include "pages/page_services.h"
#include "pages/texts.h"
#include "pages/wave/wave_plot.h"
#include "pages/wave/wave_view_text.h"
#include "ui_wave_page.h"

namespace {

// How the address box looks while it holds no usable address: no request goes out then.
const char* const kAddressMissingStyle = "QLineEdit { border: 1px solid #d03030; }";

}  // namespace

WavePage::WavePage(PageServices& services)
    : form_(std::make_unique<Ui::WavePageForm>()),
      ui_(*form_),
      content_(new QWidget()),
      send_enabled_(services.send_enabled),
      language_(services.language),
      cycle_seconds_(services.wave_cycle_seconds) {
    // The signals cross from the link thread to the page's thread, so Qt queues them and must be
    // able to copy their arguments by registered type; an unregistered type would lose the call.
    qRegisterMetaType<QVector<double>>("QVector<double>");
    wave_decode::register_record_types();
    ui_.setupUi(content_);
    // Addresses are one byte.
    ui_.moduleAddressEdit->setValidator(new QIntValidator(0, 255, ui_.moduleAddressEdit));
    // The page starts in its default display mode with the slider off.
    ui_.smartModeRadio->setChecked(true);
    ui_.windowPositionSlider->setEnabled(false);
    // The plot fills its group box.
    plot_ = std::make_unique<WavePlot>(*ui_.plotGroup);
    // The lambda below keeps this bare pointer, so plot_ must not be replaced during the page's
    // life.
    WavePlot* plot = plot_.get();
    // What the page waits for, over the plot's top left corner, while it waits.
    awaiting_label_ = new QLabel(ui_.plotGroup);
    awaiting_label_->setObjectName(QStringLiteral("awaitingReplyLabel"));
    // The note lies on the canvas; mouse events pass through it to what is beneath.
    awaiting_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    awaiting_label_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255, 255, 255, 220); color: #505050; "
                       "padding: 2px 6px; }"));
    awaiting_label_->hide();
    connect(this, &WavePage::samplesReceived, this,
            [plot](const QVector<double>& x, const QVector<double>& y) { plot->draw_wave(x, y); });
}

// The QPointer is null if a parent has already deleted the widget, and a widget that still has a
// parent is left to it; only one never inserted anywhere is deleted here.
WavePage::~WavePage() {
    if (content_ && !content_->parent())
        delete content_;
}

// An empty or unusable address sends nothing: a request to a guessed address could reach
// another sensor on a shared line. The box shows why (take_address).
LinkEffects WavePage::cycle_due() {
    // The turn changes only when a reply is decoded, so after silence the same kind of request
    // goes out again.
    const bool waveform = requester_.next_is_waveform;
    const QByteArray request = requester_.next_request(published_.get());
    if (request.isEmpty())
        return {};
    // Waiting is said when the request before went unanswered, and from the first
    // information request on until the sensor's information came.
    if (request_unanswered_ || (!waveform && !information_seen_))
        report_awaiting(waveform ? Awaiting::Waveform : Awaiting::Information);
    // Set after the test above, which therefore speaks of the request before. Example: information
    // was answered, so the first waveform request raises no note; if it gets no reply, the next
    // cycle finds the flag set and reports Waveform.
    request_unanswered_ = true;
    return LinkEffects::sending(request);
}

void WavePage::report_awaiting(Awaiting awaiting) {
    // Told at every request and reply (once a second): a window that hid the note when the
    // port closed shows it again at the first unanswered request after reopening.
    emit awaitingChanged(static_cast<int>(awaiting));
}

void WavePage::show_awaiting(Awaiting awaiting) {
    // Kept so that retranslate can write the same note in another language.
    shown_awaiting_ = awaiting;
    if (awaiting == Awaiting::Nothing) {
        awaiting_label_->hide();
        return;
    }
    awaiting_label_->setText(texts::text_for(
        awaiting == Awaiting::Information ? QStringLiteral("等待信息应答")
                                          : QStringLiteral("等待波形应答"),
        language_number(language_)));
    // The label is in no layout, so it must take its size from the new text itself; the position
    // is worked out at each showing because the group box may have been resized.
    awaiting_label_->adjustSize();
    // Inside the group's frame, below its title.
    const QRect inside = ui_.plotGroup->contentsRect();
    awaiting_label_->move(inside.left() + 8, inside.top() + 8);
    awaiting_label_->raise();
    awaiting_label_->show();
}

QString WavePage::awaiting_note() const {
    // Visibility is judged relative to the group box, so the note is also reported while the page
    // itself is hidden, for instance behind another tab.
    return awaiting_label_->isVisibleTo(ui_.plotGroup) ? awaiting_label_->text() : QString();
}

void WavePage::retranslate(int language) {
    Page::retranslate(language);
    // The note has no row in text_rows, so it is written again here. show_awaiting reads
    // language_, not the argument, so the window's language must already be the new one.
    show_awaiting(shown_awaiting_);
}

void WavePage::link_lost() {
    show_awaiting(Awaiting::Nothing);
}

void WavePage::port_closed_by_user(bool) {
    show_awaiting(Awaiting::Nothing);
}

LinkEffects WavePage::reply_framed(const QByteArray& reply) {
    const WaveRequester::Reply r = requester_.decode_reply(reply, reply.size());
    if (!r.valid)
        return {};
    // A frame that is neither a waveform nor information ends no waiting: the flag and the note
    // stay as they were.
    if (r.figures || r.info) {
        request_unanswered_ = false;
        // Once true it stays true, so later information requests bring up the note only after an
        // unanswered request.
        information_seen_ = information_seen_ || r.info.has_value();
        report_awaiting(Awaiting::Nothing);
    }
    if (r.figures) {
        emit samplesReceived(wave_decode::sample_indices(r.samples.size()), r.samples);
        // The type byte travels with the figures: the requester's own copy belongs to the link
        // thread and may have changed by the time the window shows them.
        emit figuresReceived(*r.figures, r.type_low);
    } else if (r.info) {
        emit infoReceived(*r.info);
    }
    // A reply sends nothing by itself; the next request waits for cycle_due.
    return {};
}

void WavePage::activated() {
    send_enabled_ = 1;
}

// Turns the box's text into the published address, with -1 for unusable text, for which
// next_request builds nothing. Example: "12" gives 12 and a plain box; an emptied box, which the
// validator does not prevent, fails toInt, gives -1 and the red border.
void WavePage::take_address(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    const bool usable = ok && value >= 0 && value <= 255;
    request_.address = usable ? value : -1;
    publish();
    ui_.moduleAddressEdit->setStyleSheet(usable ? QString()
                                                : QString::fromLatin1(kAddressMissingStyle));
}

// Only the mode goes to the link thread; the page number stays here, where display_mode() joins
// the two again for the next paging step.
void WavePage::set_display_mode(int mode, int window_page) {
    window_page_ = window_page;
    request_.display_mode = mode;
    publish();
}

void WavePage::publish() {
    published_.set(request_);
}

void WavePage::smart_mode_toggled(bool checked) {
    // A radio button also signals when it is switched off. Without this test the button being left
    // could publish its old mode over the new one.
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(wave_view::ViewMode::Smart);
    set_display_mode(m.display_mode, m.window_page);
}

void WavePage::compressed_mode_toggled(bool checked) {
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(wave_view::ViewMode::Compressed);
    set_display_mode(m.display_mode, m.window_page);
}

void WavePage::maximised_mode_toggled(bool checked) {
    if (!checked)
        return;
    const wave_view::DisplayMode m = wave_view::mode_selected(wave_view::ViewMode::Maximised);
    set_display_mode(m.display_mode, m.window_page);
}

// Paging back works from the current mode, page and sample count; unlike next_window it does not
// read the slider.
void WavePage::previous_window() {
    const wave_view::DisplayMode m = wave_view::page_backward(
        display_mode(), ui_.maximisedModeRadio->isChecked(), request_.sample_count);
    set_display_mode(m.display_mode, m.window_page);
}

void WavePage::next_window() {
    // The slider's value counts here, and show_figures moves the slider whenever the figures give
    // a position, so a step forward can depend on the last waveform reply.
    const wave_view::DisplayMode m =
        wave_view::page_forward(display_mode(), ui_.maximisedModeRadio->isChecked(),
                                ui_.windowPositionSlider->value(), request_.sample_count);
    set_display_mode(m.display_mode, m.window_page);
}

void WavePage::make_connections() {
    connect(this, &WavePage::figuresReceived, this,
            [this](const wave_decode::FiguresRecord& figures, int type_low) {
                show_figures(figures, type_low);
            });
    connect(this, &WavePage::infoReceived, this,
            [this](const wave_decode::InfoRecord& info) { show_info(info); });
    // The state crosses the threads as an int, which needs no type registration, and becomes an
    // Awaiting again here.
    connect(this, &WavePage::awaitingChanged, this,
            [this](int awaiting) { show_awaiting(static_cast<Awaiting>(awaiting)); });
    connect(ui_.previousWindowButton, &QToolButton::clicked, this, [this] { previous_window(); });
    connect(ui_.nextWindowButton, &QToolButton::clicked, this, [this] { next_window(); });
    // The constructor checked this button before the connection existed, so no mode is set at the
    // start and request_ keeps its initial one.
    connect(ui_.smartModeRadio, &QRadioButton::toggled, this,
            [this](bool on) { smart_mode_toggled(on); });
    connect(ui_.compressedModeRadio, &QRadioButton::toggled, this,
            [this](bool on) { compressed_mode_toggled(on); });
    connect(ui_.maximisedModeRadio, &QRadioButton::toggled, this,
            [this](bool on) { maximised_mode_toggled(on); });

    // The link thread reads the address and install-mode boxes through the published request.
    ui_.moduleAddressEdit->setPlaceholderText(QStringLiteral("0-255"));
    // textChanged tells only of later edits, so the text already in the box is taken once by hand;
    // this also marks an empty box from the start.
    take_address(ui_.moduleAddressEdit->text());
    connect(ui_.moduleAddressEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { take_address(t); });
    // Read once for the same reason: toggled reports changes, not the present state.
    request_.install_mode = ui_.installModeBox->isChecked();
    publish();
    connect(ui_.installModeBox, &QCheckBox::toggled, this, [this](bool on) {
        request_.install_mode = on;
        publish();
    });
}

void WavePage::show_figures(const wave_decode::FiguresRecord& figures, int type_low) {
    const wave_view::FiguresView view =
        wave_view::figures_view(figures, type_low, language_number(language_));
    ui_.flightTimeEdit->setText(view.flight_time);
    ui_.echoDistanceEdit->setText(view.distance);
    ui_.gainEdit->setText(view.gain);
    ui_.signalQualityEdit->setText(view.quality);
    // The optional parts of the view are written only when present; otherwise the box, the
    // division label and the slider keep what they showed before.
    if (view.blind_or_lobe)
        ui_.blindZoneEdit->setText(*view.blind_or_lobe);
    ui_.noiseFloorEdit->setText(view.noise);
    ui_.echoCountEdit->setText(view.echo_count);
    ui_.startTimeLabel->setText(view.start_time);
    if (view.division)
        ui_.divisionLabel->setText(*view.division);
    if (view.slider)
        ui_.windowPositionSlider->setValue(*view.slider);
}

void WavePage::show_info(const wave_decode::InfoRecord& info) {
    const wave_view::InfoView view = wave_view::info_view(info, language_number(language_));
    // Without a caption in the view the label keeps its present text.
    if (view.blind_caption)
        ui_.blindZoneLabel->setText(*view.blind_caption);
    ui_.sensorModelLabel->setText(view.model);
    ui_.hardwareVersionLabel->setText(view.hardware);
    ui_.firmwareVersionLabel->setText(view.firmware);
    ui_.temperatureEdit->setText(view.temperature);
    ui_.processedValueEdit->setText(view.processed);
    ui_.realtimeValueEdit->setText(view.realtime);
}

QWidget* WavePage::widget() {
    return content_;
}

std::vector<TextRow> WavePage::text_rows() {
    using namespace text_rows;
    // The figure labels lose the values they carried until the sensor's information arrives
    // again.
    return {
        text(ui_.flightTimeLabel, "回波时间"),
        text(ui_.echoDistanceLabel, "回波距离"),
        text(ui_.gainLabel, "增益"),
        text(ui_.signalQualityLabel, "信号质量"),
        text(ui_.blindZoneLabel, "盲区"),
        text(ui_.noiseFloorLabel, "底噪"),
        text(ui_.echoCountLabel, "回波个数"),
        text(ui_.temperatureLabel, "温度"),
        text(ui_.processedValueLabel, "处理值"),
        text(ui_.realtimeValueLabel, "实时值"),
        text(ui_.sensorModelLabel, "产品型号"),
        text(ui_.hardwareVersionLabel, "硬件版本"),
        text(ui_.firmwareVersionLabel, "软件版本"),
        text(ui_.startTimeLabel, "起始时间"),
        text(ui_.moduleAddressLabel, "模组地址"),
        text(ui_.smartModeRadio, "智能"),
        text(ui_.compressedModeRadio, "压缩"),
        text(ui_.maximisedModeRadio, "最大化"),
        text(ui_.previousWindowButton, "上一页"),
        text(ui_.nextWindowButton, "下一页"),
        text(ui_.installModeBox, "安装模式"),
    };
}
