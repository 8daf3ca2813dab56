#include "pages/parameters/parameter_page.h"

#include "pages/texts.h"
#include "app/main_window.h"
#include "link/link_thread.h"
#include "link/link_signals.h"
#include "link/serial_link.h"
#include "frames/parameter_frames.h"

using parameter_status::FreButtons;
using parameter_status::FreValues;
using parameter_status::FreView;

namespace {
constexpr int kWatchMs = 500;
}

ParameterPage::ParameterPage(MainWindow& ui, NotifyingFlag& send_enabled, SerialLink& uart, LinkSignals& bridge,
                             LinkThread& link, const std::atomic<int>& link_open,
                             std::function<void(const QString&)> console)
    : ui_(ui),
      send_enabled_(send_enabled),
      uart_(uart),
      bridge_(bridge),
      link_(link),
      com_open_flag_(link_open),
      console_(std::move(console)),
      machine_(fields_, send_enabled) {
    watch_.setInterval(kWatchMs);
}

int ParameterPage::language() const {
    return ui_.language_mode.load();
}

// ---- link thread ----

void ParameterPage::cmd_step() {
    const ParameterMachine::Cycle c = machine_.cycle();
    if (c.timed_out)
        emit bridge_.frequencyTimedOut();
    else if (!c.frame.isEmpty())
        uart_.send_data(c.frame);
}

void ParameterPage::reply_step(const QByteArray& reply) {
    const ParameterMachine::Reply r = machine_.reply(reply);
    if (r.threshold_state)
        emit bridge_.thresholdStateChanged(r.threshold_state);
    if (r.polarity_state)
        emit bridge_.polarityStateChanged(r.polarity_state);
    if (r.fre) {
        const FreValues& v = *r.fre;
        emit bridge_.frequencyChanged(v.succ, v.fail, v.step, v.state, v.frequency, v.run_mode);
    }
    if (!r.console.isEmpty() && console_)
        console_(r.console);
}

double ParameterPage::cycle_seconds(double) const {
    // 0.1 s until the first frequency operation of the run, 1 s from then on.
    return fields_.frequency_flag ? 1.0 : 0.1;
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
    return link_.call<bool>([this] { return uart_.is_open(); }).value_or(false);
}

void ParameterPage::kg_start(ParameterMachine::Kg which) {
    const bool threshold = which == ParameterMachine::Kg::Threshold;
    QPushButton* button = threshold ? ui_.pushButton_3 : ui_.pushButton_4;
    const QString caption = button->text();
    const bool idle = caption == texts::text_for(QStringLiteral("设置"), language());
    if (!idle && caption != texts::text_for(QStringLiteral("停止"), language()))
        return;
    const int state = machine_.kg_start(which, idle);
    if (state == 0) {
        ui_.label_12->setText(parameter_status::threshold_refused_text(language()));
        return;
    }
    if (threshold)
        emit bridge_.thresholdStateChanged(state);
    else
        emit bridge_.polarityStateChanged(state);
}

void ParameterPage::kg_threshold_start() {
    kg_start(ParameterMachine::Kg::Threshold);
}

void ParameterPage::kg_polarity_start() {
    kg_start(ParameterMachine::Kg::Polarity);
}

void ParameterPage::fre_start(int run_mode) {
    if (!port_open())
        return;
    machine_.fre_start(run_mode);
    const bool query = run_mode == 4;
    const QString running = texts::text_for(
        query ? QStringLiteral("查询中") : QStringLiteral("选频中"), language());
    ui_.label_47->setText(texts::text_for(QStringLiteral("状态显示"), language()) + running);
    (query ? ui_.pushButton_33 : ui_.pushButton_32)->setText(running);
    ui_.pushButton_32->setEnabled(false);
    ui_.pushButton_33->setEnabled(false);
    if (console_)
        console_(QStringLiteral("选频模式:%1").arg(fields_.fre_mode.load()));
    watch_.start();
}

void ParameterPage::cmd_frequency() {
    if (ui_.radioButton_7->isChecked())
        fre_start(1);
    else if (ui_.radioButton_8->isChecked())
        fre_start(2);
    else if (ui_.radioButton_9->isChecked())
        fre_start(3);
}

void ParameterPage::check_cmd_frequency() {
    fre_start(4);
}

void ParameterPage::custom_fre_set() {
    machine_.divider_copy = ui_.spinBox->value();
    ui_.label_46->setText(parameter_frames::divider_text(ui_.spinBox->value()));
}

void ParameterPage::end_frozen_frequency() {
    if (machine_.end_if_frozen(com_open_flag_.load() == 1))
        show(parameter_status::fre_stopped_view(language()));
    if (!machine_.fre_running())
        watch_.stop();
}

void ParameterPage::show(const FreView& view) {
    ui_.label_47->setText(view.status);
    const QString select_idle = texts::text_for(QStringLiteral("确定"), language());
    const QString query_idle = texts::text_for(QStringLiteral("查询频率"), language());
    switch (view.buttons) {
        case FreButtons::Unchanged:
            return;
        case FreButtons::SelectIdle:
            ui_.pushButton_32->setText(select_idle);
            break;
        case FreButtons::QueryIdle:
            ui_.pushButton_33->setText(query_idle);
            break;
        case FreButtons::BothIdle:
            ui_.pushButton_32->setText(select_idle);
            ui_.pushButton_33->setText(query_idle);
            break;
    }
    ui_.pushButton_32->setEnabled(true);
    ui_.pushButton_33->setEnabled(true);
}

void ParameterPage::kg_threshold_display(int state) {
    const parameter_status::KgView v = parameter_status::kg_view(state, false, language());
    if (v.caption.isEmpty())
        return;
    ui_.label_12->setText(v.status);
    ui_.pushButton_3->setText(v.caption);
    end_frozen_frequency();  // the end of a setting turns periodic sending off
}

void ParameterPage::kg_polarity_display(int state) {
    const parameter_status::KgView v = parameter_status::kg_view(state, true, language());
    if (v.caption.isEmpty())
        return;
    ui_.label_12->setText(v.status);
    ui_.pushButton_4->setText(v.caption);
    end_frozen_frequency();
}

void ParameterPage::fre_display(int succ, int fail, int step, int state, int frequency, int mode) {
    const FreValues v{succ, fail, step, state, frequency, mode};
    if (machine_.fre_running())
        show(parameter_status::fre_view(v, language()));
    else if (machine_.fre_stopped())
        show(parameter_status::fre_stopped_view(language()));
    else
        show(parameter_status::fre_end_view(v, language()));
}

void ParameterPage::fre_timeout_display() {
    show(parameter_status::fre_timeout_view(language()));
}

void ParameterPage::make_connections() {
    // The copies the link thread reads start from what the controls show now (the settings
    // have been applied) and follow every change.
    machine_.threshold_copy =
        parameter_frames::threshold_value(ui_.lineEdit_3->text()).value_or(-1);
    machine_.polarity_positive = ui_.comboBox_4->currentIndex() == 0 ? 1 : 0;
    machine_.divider_copy = ui_.spinBox->value();
    QObject::connect(ui_.lineEdit_3, &QLineEdit::textChanged, &ui_, [this](const QString& text) {
        machine_.threshold_copy = parameter_frames::threshold_value(text).value_or(-1);
    });
    QObject::connect(ui_.comboBox_4, QOverload<int>::of(&QComboBox::currentIndexChanged), &ui_,
                     [this](int index) {
                         // A refill (language switch) passes through "no entry": keep the copy.
                         if (index >= 0)
                             machine_.polarity_positive = index == 0 ? 1 : 0;
                     });

    QObject::connect(ui_.pushButton_3, &QPushButton::clicked, &ui_,
                     [this] { kg_threshold_start(); });
    QObject::connect(ui_.pushButton_4, &QPushButton::clicked, &ui_,
                     [this] { kg_polarity_start(); });
    QObject::connect(ui_.pushButton_32, &QPushButton::clicked, &ui_, [this] { cmd_frequency(); });
    QObject::connect(ui_.pushButton_33, &QPushButton::clicked, &ui_,
                     [this] { check_cmd_frequency(); });
    QObject::connect(ui_.spinBox, QOverload<int>::of(&QSpinBox::valueChanged), &ui_,
                     [this] { custom_fre_set(); });

    QObject::connect(&bridge_, &LinkSignals::thresholdStateChanged, &ui_,
                     [this](int state) { kg_threshold_display(state); });
    QObject::connect(&bridge_, &LinkSignals::polarityStateChanged, &ui_,
                     [this](int state) { kg_polarity_display(state); });
    QObject::connect(&bridge_, &LinkSignals::frequencyChanged, &ui_,
                     [this](int succ, int fail, int step, int state, int frequency, int mode) {
                         fre_display(succ, fail, step, state, frequency, mode);
                     });
    QObject::connect(&bridge_, &LinkSignals::frequencyTimedOut, &ui_,
                     [this] { fre_timeout_display(); });
    QObject::connect(&watch_, &QTimer::timeout, &ui_, [this] { end_frozen_frequency(); });
    // The status line in the language applied at start-up ("状态显示" alone before any
    // operation): the refresh the language pass emits came before this connection.
    fre_display(fields_.fre_succ_cnt, fields_.fre_fail_cnt, fields_.fre_step, fields_.fre_sta, fields_.current_fre,
                fields_.fre_run_mode);
}

QWidget* ParameterPage::widget() {
    return ui_.tab_3;
}

std::vector<TextRow> ParameterPage::text_rows() {
    using namespace text_rows;
    MainWindow& m = ui_;
    // The frequency status line is rewritten when the pass has ended.
    return {
        title(m.groupBox, "开关量"),
        text(m.label_10, "门限值"),
        text(m.label_13, "输出极性"),
        text(m.label_11, "状态"),
        list(m.comboBox_4, {"正输出", "负输出"}),
        caption(m.pushButton_3, "设置", "停止"),
        caption(m.pushButton_4, "设置", "停止"),
        title(m.groupBox_13, "调频模式"),
        text(m.radioButton_7, "自动选频"),
        text(m.radioButton_8, "手动选频"),
        text(m.radioButton_9, "恢复默认"),
        caption(m.pushButton_32, "确定", "选频中"),
        caption(m.pushButton_33, "查询频率", "查询中"),
    };
}

void ParameterPage::language_changed(int language) {
    // The frequency status line in the new language. Its bare text stands until the page
    // rewrites it from the operation's fields (at start-up nothing listens yet, and no
    // operation has run: the bare text is the whole line).
    ui_.label_47->setText(texts::text_for(QStringLiteral("状态显示"), language));
    const ParameterFields& f = fields_;
    emit bridge_.frequencyChanged(f.fre_succ_cnt, f.fre_fail_cnt, f.fre_step, f.fre_sta, f.current_fre,
                            f.fre_run_mode);
}
