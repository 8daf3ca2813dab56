#include "pages/parameters/parameter_page.h"

#include "frames/parameter_frames.h"
#include "link/link_thread.h"
#include "link/serial_link.h"
#include "pages/texts.h"

using parameter_status::FrequencyButtons;
using parameter_status::FrequencyValues;
using parameter_status::FrequencyView;

namespace {
constexpr int kWatchMs = 500;
}

ParameterPage::ParameterPage(NotifyingFlag& send_enabled, SerialLink& serial_link, LinkThread& link,
                             const std::atomic<int>& link_open, const std::atomic<int>& language,
                             std::function<void(const QString&)> console,
                             double frequency_cycle_seconds)
    : content_(new QWidget()),
      send_enabled_(send_enabled),
      serial_link_(serial_link),
      link_(link),
      link_open_(link_open),
      language_(language),
      console_(std::move(console)),
      frequency_cycle_seconds_(frequency_cycle_seconds),
      machine_(fields_, send_enabled) {
    // The content has no parent until the shell puts it under its tab.
    ui_.setupUi(content_);
    // The default frequency divider and the automatic selection.
    ui_.dividerBox->setValue(16);
    ui_.autoFrequencyRadio->setChecked(true);
    watch_.setInterval(kWatchMs);
}

ParameterPage::~ParameterPage() {
    if (content_ && !content_->parent())
        delete content_;
}

int ParameterPage::language() const {
    return language_.load();
}

// ---- link thread ----

LinkEffects ParameterPage::cycle_due() {
    const ParameterMachine::Cycle c = machine_.cycle();
    if (c.timed_out) {
        emit frequencyTimedOut();
        return {};
    }
    return LinkEffects::sending(c.frame);
}

LinkEffects ParameterPage::reply_framed(const QByteArray& reply) {
    const ParameterMachine::Reply r = machine_.reply(reply);
    if (r.threshold_state)
        emit thresholdStateChanged(r.threshold_state);
    if (r.polarity_state)
        emit polarityStateChanged(r.polarity_state);
    if (r.frequency) {
        const FrequencyValues& v = *r.frequency;
        emit frequencyChanged(v.successes, v.failures, v.step, v.state, v.frequency, v.run_mode);
    }
    if (!r.console.isEmpty() && console_)
        console_(r.console);
    return {};
}

double ParameterPage::cycle_seconds(double) const {
    // 0.1 s until the first frequency operation of the run, 1 s from then on.
    return fields_.frequency_started ? frequency_cycle_seconds_ : 0.1;
}

// ---- GUI thread ----

void ParameterPage::activated() {
    send_enabled_ = 0;
    // A frequency operation left running on this page cannot go on: say so and give the
    // buttons back.
    end_frozen_frequency();
}

bool ParameterPage::port_open() {
    // The answer comes back by value: a late answer after a bounded wait is simply dropped.
    return link_.call<bool>([this] { return serial_link_.is_open(); }).value_or(false);
}

void ParameterPage::start_switch_output(ParameterMachine::SwitchSetting which) {
    const bool threshold = which == ParameterMachine::SwitchSetting::Threshold;
    QPushButton* button = threshold ? ui_.setThresholdButton : ui_.setPolarityButton;
    const QString caption = button->text();
    const bool idle = caption == texts::text_for(QStringLiteral("设置"), language());
    if (!idle && caption != texts::text_for(QStringLiteral("停止"), language()))
        return;
    const int state = machine_.start_switch_output(which, idle);
    if (state == 0) {
        ui_.switchStatusLabel->setText(parameter_status::threshold_refused_text(language()));
        return;
    }
    if (threshold)
        emit thresholdStateChanged(state);
    else
        emit polarityStateChanged(state);
}

void ParameterPage::start_threshold() {
    start_switch_output(ParameterMachine::SwitchSetting::Threshold);
}

void ParameterPage::start_polarity() {
    start_switch_output(ParameterMachine::SwitchSetting::Polarity);
}

void ParameterPage::start_frequency(int run_mode) {
    if (!port_open())
        return;
    machine_.start_frequency(run_mode);
    const bool query = run_mode == 4;
    const QString running =
        texts::text_for(query ? QStringLiteral("查询中") : QStringLiteral("选频中"), language());
    ui_.frequencyStatusLabel->setText(texts::text_for(QStringLiteral("状态显示"), language()) +
                                      running);
    (query ? ui_.queryFrequencyButton : ui_.applyFrequencyButton)->setText(running);
    ui_.applyFrequencyButton->setEnabled(false);
    ui_.queryFrequencyButton->setEnabled(false);
    if (console_)
        console_(QStringLiteral("选频模式:%1").arg(fields_.frequency_frame_mode.load()));
    watch_.start();
}

void ParameterPage::apply_frequency() {
    if (ui_.autoFrequencyRadio->isChecked())
        start_frequency(1);
    else if (ui_.customFrequencyRadio->isChecked())
        start_frequency(2);
    else if (ui_.restoreDefaultRadio->isChecked())
        start_frequency(3);
}

void ParameterPage::start_frequency_query() {
    start_frequency(4);
}

void ParameterPage::divider_changed() {
    machine_.divider_copy = ui_.dividerBox->value();
    ui_.dividerFrequencyLabel->setText(parameter_frames::divider_text(ui_.dividerBox->value()));
}

void ParameterPage::end_frozen_frequency() {
    if (machine_.end_if_frozen(link_open_.load() == 1))
        show(parameter_status::frequency_stopped_view(language()));
    if (!machine_.frequency_running())
        watch_.stop();
}

void ParameterPage::show(const FrequencyView& view) {
    ui_.frequencyStatusLabel->setText(view.status);
    const QString select_idle = texts::text_for(QStringLiteral("确定"), language());
    const QString query_idle = texts::text_for(QStringLiteral("查询频率"), language());
    switch (view.buttons) {
        case FrequencyButtons::Unchanged:
            return;
        case FrequencyButtons::SelectIdle:
            ui_.applyFrequencyButton->setText(select_idle);
            break;
        case FrequencyButtons::QueryIdle:
            ui_.queryFrequencyButton->setText(query_idle);
            break;
        case FrequencyButtons::BothIdle:
            ui_.applyFrequencyButton->setText(select_idle);
            ui_.queryFrequencyButton->setText(query_idle);
            break;
    }
    ui_.applyFrequencyButton->setEnabled(true);
    ui_.queryFrequencyButton->setEnabled(true);
}

void ParameterPage::show_threshold_state(int state) {
    const parameter_status::SwitchView v = parameter_status::switch_view(state, false, language());
    if (v.caption.isEmpty())
        return;
    ui_.switchStatusLabel->setText(v.status);
    ui_.setThresholdButton->setText(v.caption);
    end_frozen_frequency();  // the end of a setting turns periodic sending off
}

void ParameterPage::show_polarity_state(int state) {
    const parameter_status::SwitchView v = parameter_status::switch_view(state, true, language());
    if (v.caption.isEmpty())
        return;
    ui_.switchStatusLabel->setText(v.status);
    ui_.setPolarityButton->setText(v.caption);
    end_frozen_frequency();
}

void ParameterPage::show_frequency(int successes, int failures, int step, int state, int frequency,
                                   int mode) {
    const FrequencyValues v{successes, failures, step, state, frequency, mode};
    if (machine_.frequency_running())
        show(parameter_status::frequency_view(v, language()));
    else if (machine_.frequency_stopped())
        show(parameter_status::frequency_stopped_view(language()));
    else
        show(parameter_status::frequency_end_view(v, language()));
}

void ParameterPage::show_frequency_timeout() {
    show(parameter_status::frequency_timeout_view(language()));
}

void ParameterPage::make_connections() {
    // The copies the link thread reads start from what the controls show now (the settings
    // have been applied) and follow every change.
    machine_.threshold_copy =
        parameter_frames::threshold_value(ui_.thresholdEdit->text()).value_or(-1);
    machine_.polarity_positive = ui_.polarityBox->currentIndex() == 0 ? 1 : 0;
    machine_.divider_copy = ui_.dividerBox->value();
    QObject::connect(ui_.thresholdEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        machine_.threshold_copy = parameter_frames::threshold_value(text).value_or(-1);
    });
    QObject::connect(ui_.polarityBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     [this](int index) {
                         // A refill (language switch) passes through "no entry": keep the copy.
                         if (index >= 0)
                             machine_.polarity_positive = index == 0 ? 1 : 0;
                     });

    QObject::connect(ui_.setThresholdButton, &QPushButton::clicked, this,
                     [this] { start_threshold(); });
    QObject::connect(ui_.setPolarityButton, &QPushButton::clicked, this,
                     [this] { start_polarity(); });
    QObject::connect(ui_.applyFrequencyButton, &QPushButton::clicked, this,
                     [this] { apply_frequency(); });
    QObject::connect(ui_.queryFrequencyButton, &QPushButton::clicked, this,
                     [this] { start_frequency_query(); });
    QObject::connect(ui_.dividerBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
                     [this] { divider_changed(); });

    QObject::connect(this, &ParameterPage::thresholdStateChanged, this,
                     [this](int state) { show_threshold_state(state); });
    QObject::connect(this, &ParameterPage::polarityStateChanged, this,
                     [this](int state) { show_polarity_state(state); });
    QObject::connect(
        this, &ParameterPage::frequencyChanged, this,
        [this](int successes, int failures, int step, int state, int frequency, int mode) {
            show_frequency(successes, failures, step, state, frequency, mode);
        });
    QObject::connect(this, &ParameterPage::frequencyTimedOut, this,
                     [this] { show_frequency_timeout(); });
    QObject::connect(&watch_, &QTimer::timeout, this, [this] { end_frozen_frequency(); });
    // The status line in the language applied at start-up ("状态显示" alone before any
    // operation): the refresh the language pass emits came before this connection.
    show_frequency(fields_.frequency_successes, fields_.frequency_failures, fields_.frequency_step,
                   fields_.frequency_state, fields_.current_frequency, fields_.frequency_run_mode);
}

QWidget* ParameterPage::widget() {
    return content_;
}

std::vector<TextRow> ParameterPage::text_rows() {
    using namespace text_rows;
    Ui::ParameterPageForm& m = ui_;
    // The frequency status line is rewritten when the pass has ended.
    return {
        title(m.switchOutputGroup, "开关量"),
        text(m.thresholdLabel, "门限值"),
        text(m.polarityLabel, "输出极性"),
        text(m.switchStatusCaptionLabel, "状态"),
        list(m.polarityBox, {"正输出", "负输出"}),
        caption(m.setThresholdButton, "设置", "停止"),
        caption(m.setPolarityButton, "设置", "停止"),
        title(m.frequencyGroup, "调频模式"),
        text(m.autoFrequencyRadio, "自动选频"),
        text(m.customFrequencyRadio, "手动选频"),
        text(m.restoreDefaultRadio, "恢复默认"),
        caption(m.applyFrequencyButton, "确定", "选频中"),
        caption(m.queryFrequencyButton, "查询频率", "查询中"),
    };
}

void ParameterPage::language_changed(int language) {
    // The frequency status line in the new language. Its bare text stands until the page
    // rewrites it from the operation's fields (at start-up nothing listens yet, and no
    // operation has run: the bare text is the whole line).
    ui_.frequencyStatusLabel->setText(texts::text_for(QStringLiteral("状态显示"), language));
    const ParameterFields& f = fields_;
    emit frequencyChanged(f.frequency_successes, f.frequency_failures, f.frequency_step,
                          f.frequency_state, f.current_frequency, f.frequency_run_mode);
}
