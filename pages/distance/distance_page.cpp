#include "pages/distance/distance_page.h"

#include <QLCDNumber>
#include <QLabel>
#include <algorithm>
#include <iterator>

#include "link/link_hand_off.h"
#include "link/link_thread.h"
#include "pages/page_services.h"
#include "pages/stale_marks.h"
#include "ui_distance_page.h"

namespace {
// How often the page looks whether its readings have grown old.
constexpr int kStaleWatchMs = 200;
// The shortest cycle the staleness counts in, seconds.
constexpr double kLeastStaleCycle = 0.1;
}  // namespace

DistancePage::DistancePage(PageServices& services)
    : form_(std::make_unique<Ui::DistancePageForm>()),
      ui_(*form_),
      content_(new QWidget()),
      dialog_(services.window, services.send_enabled, services.console,
              [link = &services.link] { link->wake(); }),
      hand_off_(services.hand_off),
      clock_(services.clock),
      trend_(new DistanceTrendDialog(&services.window, clock_)) {
    ui_.setupUi(content_);
    // The log is for reading; it never takes the focus.
    ui_.distanceLogView->setFocusPolicy(Qt::NoFocus);
    // The page starts with its first readout only; the protocol dialog shows more. A display
    // shows nothing before its first reading (a 0 would read as a distance).
    ui_.distanceLabel1->setText(QString());
    for (QLCDNumber* display : {ui_.distanceDisplay1, ui_.distanceDisplay2, ui_.distanceDisplay3,
                                ui_.distanceDisplay4})
        display->display(QString());
    // Each display's unit, beside it.
    for (int k = 0; k < 4; ++k) {
        auto* unit = new QLabel(QStringLiteral("mm"), content_);
        unit->setObjectName(QStringLiteral("distanceUnitLabel%1").arg(k + 1));
        QFont font = unit->font();
        font.setPointSize(20);
        unit->setFont(font);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        ui_.distanceDisplaysLayout->addWidget(unit, k, 2);
        unit->setVisible(k == 0);
        units_[k] = unit;
    }
    for (QWidget* w :
         {static_cast<QWidget*>(ui_.distanceDisplay2), static_cast<QWidget*>(ui_.distanceDisplay3),
          static_cast<QWidget*>(ui_.distanceDisplay4), static_cast<QWidget*>(ui_.distanceLabel2),
          static_cast<QWidget*>(ui_.distanceLabel3), static_cast<QWidget*>(ui_.distanceLabel4)})
        w->hide();
    QObject::connect(&dialog_, &DistanceProtocolDialog::displayCountChosen, this,
                     [this](int count) { show_display_count(count); });
    // The trend window keeps every reading and missing reply.
    DistanceTrendDialog* trend = trend_;
    QObject::connect(this, &DistancePage::readingTaken, trend,
                     [trend](double time, int d1, int d2, int d3, int d4) {
                         trend->add_reading(time, {d1, d2, d3, d4});
                     });
    QObject::connect(this, &DistancePage::replyMissing, trend, &DistanceTrendDialog::add_missing);
    stale_watch_.setInterval(kStaleWatchMs);
    QObject::connect(&stale_watch_, &QTimer::timeout, this, [this] { check_staleness(); });
}

DistancePage::~DistancePage() {
    delete trend_;
    // Under its tab the window owns the content; a page that never got there deletes it.
    if (content_ && !content_->parent())
        delete content_;
}

LinkEffects DistancePage::cycle_due() {
    machine_.apply(dialog_.published().get());
    const DistanceCycle cycle = machine_.cycle(clock_ ? clock_() : 0.0);
    if (cycle.missing_since) {
        const double sent_at = *cycle.missing_since;
        hand_off_.post_record([this, sent_at] { emit replyMissing(sent_at); });
    }
    return LinkEffects::sending(cycle.command);
}

LinkEffects DistancePage::reply_framed(const QByteArray& reply) {
    machine_.apply(dialog_.published().get());
    if (const distance_frames::Reading reading = machine_.take(reply)) {
        const auto& v = *reading;
        const double time = clock_ ? clock_() : 0.0;
        hand_off_.post_record([this, time, v] { emit readingTaken(time, v[0], v[1], v[2], v[3]); });
        hand_off_.post_display(this, [this, v, time] {
            show_distances(time, v[0], v[1], v[2], v[3]);
            emit distancesChanged(v[0], v[1], v[2], v[3]);
        });
    }
    return {};
}

double DistancePage::cycle_seconds(double) const {
    return dialog_.published().get().cycle_seconds;
}

stream_frames::StreamLayout DistancePage::stream_layout() const {
    // The dialog's values as they stand: a listening protocol runs no cycle that would hand
    // them to the machine.
    return stream_layout_of(dialog_.published().get());
}

TrafficLogTarget DistancePage::log_target() const {
    return {ui_.distanceLogView, ui_.distanceCaptureBox, QStringLiteral("dist_")};
}

void DistancePage::activated() {
    // The mode rule sets the send-enable flag by the chosen protocol.
    dialog_.apply_mode_rule();
    // From now on the page reads: the trend keeps its readings, open or not.
    trend_->page_reads();
}

void DistancePage::show_distances(double time, int data1, int data2, int data3, int data4) {
    QLCDNumber* const displays[] = {ui_.distanceDisplay1, ui_.distanceDisplay2,
                                    ui_.distanceDisplay3, ui_.distanceDisplay4};
    const int values[] = {data1, data2, data3, data4};
    // A display is repainted only when its value changes.
    for (int k = 0; k < 4; ++k)
        if (!shown_ || shown_values_[k] != values[k])
            displays[k]->display(values[k]);
    shown_ = true;
    std::copy(std::begin(values), std::end(values), std::begin(shown_values_));
    shown_at_ = time;
    if (stale_)
        mark_displays(false);
    if (!stale_watch_.isActive())
        stale_watch_.start();
}

bool DistancePage::check_staleness() {
    if (!shown_at_ || stale_)
        return stale_;
    const double now = clock_ ? clock_() : 0.0;
    // A period near 0 would grey the displays at any pause of the window itself.
    const double cycle = std::max(dialog_.published().get().cycle_seconds, kLeastStaleCycle);
    if (now - *shown_at_ > kStaleCycles * cycle) {
        mark_displays(true);
        // Nothing changes until the next reading, which starts the watch again.
        stale_watch_.stop();
    }
    return stale_;
}

void DistancePage::mark_displays(bool stale) {
    stale_ = stale;
    const QString why =
        stale ? stale_marks::no_answer_text(shown_at_, language_) : QString();
    for (QWidget* w : {static_cast<QWidget*>(ui_.distanceDisplay1),
                       static_cast<QWidget*>(ui_.distanceDisplay2),
                       static_cast<QWidget*>(ui_.distanceDisplay3),
                       static_cast<QWidget*>(ui_.distanceDisplay4)})
        stale_marks::show_stale(*w, stale, why);
}

void DistancePage::show_display_count(int count) {
    QWidget* displays[] = {ui_.distanceDisplay2, ui_.distanceDisplay3, ui_.distanceDisplay4};
    QWidget* labels[] = {ui_.distanceLabel2, ui_.distanceLabel3, ui_.distanceLabel4};
    // The first display always shows; each further one with its label.
    for (int k = 2; k <= 4; ++k) {
        displays[k - 2]->setVisible(k <= count);
        labels[k - 2]->setVisible(k <= count);
        units_[k - 1]->setVisible(k <= count);
    }
    ui_.distanceLabel1->setText(count >= 2 ? QStringLiteral("1：") : QString());
    trend_->set_channels(count);
}

void DistancePage::make_connections() {
    QObject::connect(ui_.distanceClearLogButton, &QPushButton::clicked, ui_.distanceLogView,
                     &QTextEdit::clear);
    DistanceProtocolDialog* dialog = &dialog_;
    QObject::connect(ui_.protocolSettingsButton, &QPushButton::clicked, dialog,
                     [dialog] { dialog->show_centred(); });
    DistanceTrendDialog* trend = trend_;
    QObject::connect(ui_.trendButton, &QPushButton::clicked, trend,
                     [trend] { trend->open_window(); });
}

QWidget* DistancePage::widget() {
    return content_;
}

std::vector<SettingsRow> DistancePage::settings_rows() {
    return dialog_.settings_rows();
}

void DistancePage::retranslate(int language) {
    Page::retranslate(language);
    language_ = language;
    trend_->set_language(language);
    if (stale_)
        mark_displays(true);
}

void DistancePage::settings_loaded() {
    dialog_.settings_loaded();
}

std::vector<TextRow> DistancePage::text_rows() {
    using namespace text_rows;
    std::vector<TextRow> rows = {
        title(ui_.distanceLogGroup, "数据"),      text(ui_.protocolSettingsButton, "设置"),
        text(ui_.distanceCaptureBox, "保存数据"), text(ui_.distanceClearLogButton, "清空接收区"),
        text(ui_.trendButton, "趋势图"),
    };
    for (TextRow& row : dialog_.text_rows())
        rows.push_back(std::move(row));
    return rows;
}

bool DistancePage::use_sensor(const FoundSensor& sensor) {
    const std::optional<DistanceMode> mode = distance_protocols::mode_named(sensor.protocol);
    if (!mode)
        return false;
    // A QXV sensor by the address the QXV scan found; the others by their Modbus address (-1:
    // the dialog keeps its own).
    const int address = sensor.qxv_address >= 0 && sensor.protocol == QLatin1String("qxv")
                            ? sensor.qxv_address
                            : sensor.modbus_address;
    dialog_.use_protocol(*mode, address);
    return true;
}
