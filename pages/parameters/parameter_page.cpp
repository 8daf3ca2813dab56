/*
 * Connects the form's controls to a ParameterMachine and shows what comes of each press. A press
 * starts or stops an operation in the machine; from then on cycle_due() fetches its frames and
 * reply_framed() feeds it the answers, and both report back by signals whose slots write the
 * status lines, captions and counts. The GUI side keeps its own button states and the last report
 * shown, so it can redraw in another language without asking the machine. make_connections() has
 * to run before a press or a signal has any effect, and watch_ looks for frequency operations that
 * can no longer end by themselves.
 */
#include "pages/parameters/parameter_page.h"

#include <QGridLayout>
#include <QLabel>
#include <optional>

#include "frames/parameter_frames.h"
#include "link/link_thread.h"
#include "link/serial_link.h"
#include "pages/page_services.h"
#include "pages/stale_marks.h"
#include "pages/texts.h"
#include "ui_parameter_page.h"

using parameter_status::FrequencyButtons;
using parameter_status::FrequencyValues;
using parameter_status::FrequencyView;
using parameter_status::SwitchState;

namespace {
// How often watch_ looks at a running frequency operation: a line that closes under it is noticed
// about half a second later at most, if the link answers.
constexpr int kWatchMs = 500;
}

// Members are initialised in the order the header declares them, and two depend on it: ui_ refers
// to what form_ owns, and machine_ keeps a reference to fields_.
ParameterPage::ParameterPage(PageServices& services)
    : form_(std::make_unique<Ui::ParameterPageForm>()),
      ui_(*form_),
      content_(new QWidget()),
      send_enabled_(services.send_enabled),
      serial_link_(services.serial_link),
      link_(services.link),
      port_open_(services.port_open),
      language_(services.language),
      console_(services.console),
      frequency_cycle_seconds_(services.frequency_cycle_seconds),
      machine_(fields_, services.send_enabled) {
    // Signals emitted in the link thread reach the GUI thread through its event queue, and Qt can
    // queue only argument types that its metatype system knows.
    qRegisterMetaType<FrequencyReport>("FrequencyReport");
    qRegisterMetaType<SwitchState>("parameter_status::SwitchState");
    // The content has no parent until the shell puts it under its tab.
    ui_.setupUi(content_);
    // The default frequency divider and the automatic selection.
    ui_.dividerBox->setValue(16);
    // No handler is connected yet, so setting the controls here calls nothing; make_connections()
    // hands the divider to the machine later.
    ui_.autoFrequencyRadio->setChecked(true);
    watch_.setInterval(kWatchMs);
    // The count of unanswered requests beside each status line, shown while there is one.
    auto add_count = [this](QGridLayout* grid, int row, const char* name) {
        auto* label = new QLabel(content_);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->hide();
        // columnCount() is one past the last column, so the label gets a new column at the right:
        // a grid with columns 0 and 1 puts it in column 2.
        grid->addWidget(label, row, grid->columnCount());
        return label;
    };
    switch_unanswered_label_ = add_count(ui_.switchOutputLayout, 2, "switchUnansweredLabel");
    frequency_unanswered_label_ = add_count(ui_.frequencyLayout, 4, "frequencyUnansweredLabel");
}

// Once the content has a parent, that parent deletes it. The QPointer turns null if this has
// already happened, so the widget is deleted here only while nobody else owns it.
ParameterPage::~ParameterPage() {
    if (content_ && !content_->parent())
        delete content_;
}

int ParameterPage::language() const {
    return language_number(language_);
}

// ---- link thread ----

LinkEffects ParameterPage::cycle_due() {
    // The cycle moves the machine's counters, so the counts are reported after it. On a time-out
    // the operation has already ended, and its count goes back to 0.
    const ParameterMachine::Cycle c = machine_.cycle();
    report_unanswered();
    if (c.timed_out) {
        emit frequencyTimedOut(machine_.frequency_report());
        return {};
    }
    return LinkEffects::sending(c.frame);
}

// Emits on a change only, not on each cycle: the first frame of an operation leaves the count at 0
// and is silent, the second makes it 1 and is reported. The counts last reported belong to the
// link thread, so callers in the GUI thread must wrap this in link_.call().
void ParameterPage::report_unanswered() {
    const int counts[2] = {machine_.unanswered_switch_output(), machine_.unanswered_frequency()};
    if (counts[0] == reported_unanswered_[0] && counts[1] == reported_unanswered_[1])
        return;
    reported_unanswered_[0] = counts[0];
    reported_unanswered_[1] = counts[1];
    emit unansweredCounted(counts[0], counts[1]);
}

LinkEffects ParameterPage::reply_framed(const QByteArray& reply) {
    const ParameterMachine::Reply r = machine_.reply(reply);
    report_unanswered();
    if (r.threshold_set)
        emit thresholdStateChanged(SwitchState::Succeeded);
    if (r.polarity_set)
        emit polarityStateChanged(SwitchState::Succeeded);
    if (r.frequency) {
        // The report is taken after the machine has handled the reply, so the reply that ends an
        // operation already carries running as false, and show_frequency() then picks the end
        // view.
        FrequencyReport report = machine_.frequency_report();
        report.values = *r.frequency;
        emit frequencyChanged(report);
    }
    // A late frequency reply has a console line but no values, so it is logged without changing
    // the page. Calling an empty std::function would throw, hence the second test.
    if (!r.console.isEmpty() && console_)
        console_(r.console);
    return {};
}

// The previous interval plays no part. Nothing here resets frequency_started, so later
// switch-output settings keep the longer interval too. At one cycle a second, an unanswered
// frequency operation times out about ten seconds after its first frame.
double ParameterPage::cycle_seconds(double) const {
    // 0.1 s until the first frequency operation of the run, 1 s from then on.
    return fields_.frequency_started ? frequency_cycle_seconds_ : 0.1;
}

// ---- GUI thread ----

void ParameterPage::activated() {
    // Has to come before end_frozen_frequency(): with the line open, the machine takes an
    // operation for frozen only if the send flag is off.
    send_enabled_ = 0;
    // A frequency operation left running on this page cannot go on: say so and give the
    // buttons back.
    end_frozen_frequency();
}

// `f` runs after this has returned, so it must hold its values itself and not refer to the
// caller's locals. It must not read widgets either, as it runs outside the GUI thread.
void ParameterPage::hand_over(std::function<void()> f) {
    // Queued in the link thread's own order: a press that follows (a synchronous call) finds
    // the copy in place, and a send that waits for its echo delays it without blocking here.
    QMetaObject::invokeMethod(link_.worker(), std::move(f), Qt::QueuedConnection);
}

// No answer counts as a closed port, in which case start_frequency() does nothing.
bool ParameterPage::port_open() {
    // The answer comes back by value: a late answer after a bounded wait is simply dropped.
    return link_.call<bool>([this] { return serial_link_.is_open(); }).value_or(false);
}

void ParameterPage::start_switch_output(ParameterMachine::SwitchSetting which) {
    const bool threshold = which == ParameterMachine::SwitchSetting::Threshold;
    // The press means what the button offered when it was clicked: Idle asks the machine to start,
    // Running asks it to stop.
    const bool idle = (threshold ? threshold_button_ : polarity_button_) == ButtonState::Idle;
    const std::optional<SwitchState> answer = link_.call<SwitchState>(
        [this, which, idle] {
            const SwitchState state = machine_.start_switch_output(which, idle);
            // The press has set the machine's frame count back to 0, so a count still shown from
            // before is taken away at once.
            report_unanswered();
            return state;
        });
    if (!answer)
        return;  // the link did not answer: nothing changed
    const SwitchState state = *answer;
    // A press reports its state by the same signals as a reply does, so both end in
    // show_switch_state() and the caption is changed in one place.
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

void ParameterPage::start_frequency(FrequencyMode run_mode) {
    if (!port_open())
        return;
    // Starting and taking the report in one call leaves no room for a cycle or a reply between
    // them, so the report shows the operation just as it began.
    const std::optional<FrequencyReport> started = link_.call<FrequencyReport>([this, run_mode] {
        machine_.start_frequency(run_mode);
        report_unanswered();
        return machine_.frequency_report();
    });
    if (!started)
        return;
    shown_frequency_ = *started;
    // Cleared for the new operation; while it is set, show_frequency() drops the reports it gets.
    frequency_cut_off_ = false;
    const bool query = run_mode == FrequencyMode::Query;
    const QString running =
        texts::text_for(query ? QStringLiteral("查询中") : QStringLiteral("选频中"), language());
    ui_.frequencyStatusLabel->setText(texts::text_for(QStringLiteral("状态显示"), language()) +
                                      running);
    (query ? query_button_ : select_button_) = ButtonState::Running;
    show_captions(language());
    // Both buttons are locked, whichever was pressed, so that a second frequency operation cannot
    // be started from the page over the first. show() unlocks them when a view gives a button
    // back.
    ui_.applyFrequencyButton->setEnabled(false);
    ui_.queryFrequencyButton->setEnabled(false);
    if (console_)
        // The frame starts as asked.
        console_(QStringLiteral("选频模式:%1").arg(frequency_mode_number(run_mode)));
    // Nothing stops the timer when a reply or a time-out ends the operation;
    // end_frozen_frequency() does so the next time it finds none running.
    watch_.start();
}

void ParameterPage::apply_frequency() {
    if (ui_.autoFrequencyRadio->isChecked())
        start_frequency(FrequencyMode::Automatic);
    else if (ui_.customFrequencyRadio->isChecked())
        start_frequency(FrequencyMode::Divider);
    else if (ui_.restoreDefaultRadio->isChecked())
        start_frequency(FrequencyMode::RestoreDefault);
}

void ParameterPage::start_frequency_query() {
    start_frequency(FrequencyMode::Query);
}

void ParameterPage::divider_changed() {
    const int divider = ui_.dividerBox->value();
    // The value is read here and captured, since the link thread must not touch the spin box. The
    // machine passes its copy to each frequency frame it builds, so a change during an operation
    // goes into the next one.
    hand_over([this, divider] { machine_.divider_copy = divider; });
    ui_.dividerFrequencyLabel->setText(parameter_frames::divider_text(ui_.dividerBox->value()));
}

// Called on entering the page, at each tick of watch_ and after a switch-output state is shown. It
// does nothing to an operation that can still end by itself, so calling it too often does no harm.
void ParameterPage::end_frozen_frequency() {
    const bool line_open = port_open_();
    struct Ended {
        bool ended = false;
        FrequencyReport report;
    };
    // Ending and reporting happen in one call, so the flag and the report describe the same
    // moment.
    const std::optional<Ended> e = link_.call<Ended>([this, line_open] {
        const bool ended = machine_.end_if_frozen(line_open);
        report_unanswered();
        return Ended{ended, machine_.frequency_report()};
    });
    if (!e)
        return;  // asked again at the next look
    if (e->ended) {
        // Besides the view, the report is kept for redrawing, and the cut-off mark keeps reports
        // still in the event queue from replacing it.
        shown_frequency_ = e->report;
        frequency_cut_off_ = true;
        show(parameter_status::frequency_stopped_view(language()));
    }
    if (!e->report.running)
        watch_.stop();
}

void ParameterPage::show(const FrequencyView& view) {
    ui_.frequencyStatusLabel->setText(view.status);
    switch (view.buttons) {
        // Only the status text changes in this case: the early return keeps the buttons locked and
        // their captions as they are.
        case FrequencyButtons::Unchanged:
            return;
        case FrequencyButtons::SelectIdle:
            select_button_ = ButtonState::Idle;
            break;
        case FrequencyButtons::QueryIdle:
            query_button_ = ButtonState::Idle;
            break;
        case FrequencyButtons::BothIdle:
            select_button_ = ButtonState::Idle;
            query_button_ = ButtonState::Idle;
            break;
    }
    show_captions(language());
    // Both buttons are unlocked even if the view names only one of them, because start_frequency()
    // locked both.
    ui_.applyFrequencyButton->setEnabled(true);
    ui_.queryFrequencyButton->setEnabled(true);
}

// Setting is the one state that makes the button offer to stop; Stopped and Succeeded make it
// offer a start again. Refused changes the status text alone.
void ParameterPage::show_switch_state(ParameterMachine::SwitchSetting which, SwitchState state) {
    const bool polarity = which == ParameterMachine::SwitchSetting::Polarity;
    const parameter_status::SwitchView v =
        parameter_status::switch_view(state, polarity, language());
    ui_.switchStatusLabel->setText(v.status);
    if (state == SwitchState::Refused)
        return;  // nothing started: the button offers what it offered
    (polarity ? polarity_button_ : threshold_button_) =
        state == SwitchState::Setting ? ButtonState::Running : ButtonState::Idle;
    show_captions(language());
    end_frozen_frequency();  // the end of a setting turns periodic sending off
}

void ParameterPage::show_threshold_state(SwitchState state) {
    show_switch_state(ParameterMachine::SwitchSetting::Threshold, state);
}

void ParameterPage::show_polarity_state(SwitchState state) {
    show_switch_state(ParameterMachine::SwitchSetting::Polarity, state);
}

void ParameterPage::show_frequency(const FrequencyReport& report) {
    // An operation the page cut off stays so until the next one starts, whatever reports of it
    // were still on their way.
    if (!frequency_cut_off_)
        shown_frequency_ = report;
    // Reads the report kept, not the one passed in, so a late report of a cut-off operation just
    // draws the stopped view again. The default report, neither running nor stopped, leads to the
    // end view.
    const FrequencyValues& v = shown_frequency_.values;
    if (shown_frequency_.running)
        show(parameter_status::frequency_view(v, language()));
    else if (shown_frequency_.stopped)
        show(parameter_status::frequency_stopped_view(language()));
    else
        show(parameter_status::frequency_end_view(v, language()));
}

// The report is kept as well as shown, because a change of language redraws the status line from
// shown_frequency_.
void ParameterPage::show_frequency_timeout(const FrequencyReport& report) {
    if (!frequency_cut_off_)
        shown_frequency_ = report;
    show(parameter_status::frequency_timeout_view(language()));
}

void ParameterPage::make_connections() {
    // The copies the link thread reads start from what the controls show now (the settings
    // have been applied) and follow every change.
    const auto keep_threshold = [this](const QString& text) {
        // Text that is no threshold is passed on as -1, which makes the machine refuse a start and
        // send no frame for a setting already running.
        const int threshold = parameter_frames::threshold_value(text).value_or(-1);
        hand_over([this, threshold] { machine_.threshold_copy = threshold; });
    };
    const auto keep_polarity = [this](int index) {
        // A refill (language switch) passes through "no entry": keep the copy.
        if (index < 0)
            return;
        // Relies on the order of the polarity list in text_rows(): entry 0 is the positive output.
        const bool positive = index == 0;
        hand_over([this, positive] { machine_.polarity_positive = positive; });
    };
    // The connections below report changes only, so the values the controls already hold are
    // handed over once here.
    keep_threshold(ui_.thresholdEdit->text());
    keep_polarity(ui_.polarityBox->currentIndex());
    const int divider = ui_.dividerBox->value();
    hand_over([this, divider] { machine_.divider_copy = divider; });
    QObject::connect(ui_.thresholdEdit, &QLineEdit::textChanged, this, keep_threshold);
    QObject::connect(ui_.polarityBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                     keep_polarity);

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

    // The slots run in the page's own thread: a signal from the link thread is queued, while one
    // emitted in the GUI thread runs its slot before the emit returns.
    QObject::connect(this, &ParameterPage::thresholdStateChanged, this,
                     [this](SwitchState state) { show_threshold_state(state); });
    QObject::connect(this, &ParameterPage::polarityStateChanged, this,
                     [this](SwitchState state) { show_polarity_state(state); });
    QObject::connect(this, &ParameterPage::frequencyChanged, this,
                     [this](const FrequencyReport& report) { show_frequency(report); });
    QObject::connect(this, &ParameterPage::frequencyTimedOut, this,
                     [this](const FrequencyReport& report) { show_frequency_timeout(report); });
    QObject::connect(&watch_, &QTimer::timeout, this, [this] { end_frozen_frequency(); });
    QObject::connect(this, &ParameterPage::unansweredCounted, this,
                     [this](int switch_output, int frequency) {
                         show_unanswered(switch_output, frequency);
                     });
    // The status line in the language applied at start-up ("状态显示" alone before any
    // operation): the refresh the language pass emits came before this connection.
    show_frequency(shown_frequency_);
}

QWidget* ParameterPage::widget() {
    return content_;
}

// The four operation buttons are missing here because their text depends on their state;
// show_captions() writes it. The order of the polarity entries must stay as make_connections()
// reads it.
std::vector<TextRow> ParameterPage::text_rows() {
    using namespace text_rows;
    Ui::ParameterPageForm& m = ui_;
    // The frequency status line is rewritten when the pass has ended.
    return {
        title(m.switchOutputGroup, "开关量"),      text(m.thresholdLabel, "门限值"),
        text(m.polarityLabel, "输出极性"),         text(m.switchStatusCaptionLabel, "状态"),
        list(m.polarityBox, {"正输出", "负输出"}), title(m.frequencyGroup, "调频模式"),
        text(m.autoFrequencyRadio, "自动选频"),    text(m.customFrequencyRadio, "手动选频"),
        text(m.restoreDefaultRadio, "恢复默认"),
    };
}

// While running, the two switch-output buttons offer to stop, but the two frequency buttons only
// tell that they are busy, as they are locked then.
void ParameterPage::show_captions(int language) {
    const auto caption = [language](ButtonState state, const char* idle, const char* running) {
        return texts::text_for(QString::fromUtf8(state == ButtonState::Running ? running : idle),
                               language);
    };
    ui_.setThresholdButton->setText(caption(threshold_button_, "设置", "停止"));
    ui_.setPolarityButton->setText(caption(polarity_button_, "设置", "停止"));
    ui_.applyFrequencyButton->setText(caption(select_button_, "确定", "选频中"));
    ui_.queryFrequencyButton->setText(caption(query_button_, "查询频率", "查询中"));
}

void ParameterPage::show_unanswered(int switch_output, int frequency) {
    // Kept so that retranslate() can write the same counts again in another language.
    shown_unanswered_[0] = switch_output;
    shown_unanswered_[1] = frequency;
    const int counts[2] = {switch_output, frequency};
    QLabel* labels[2] = {switch_unanswered_label_, frequency_unanswered_label_};
    for (int i = 0; i < 2; ++i) {
        labels[i]->setText(stale_marks::unanswered_text(counts[i], language()));
        labels[i]->setVisible(counts[i] > 0);
    }
}

QString ParameterPage::switch_unanswered_text() const {
    // isVisible() would be false whenever the page's tab is not in front; isVisibleTo() asks only
    // whether the label itself is hidden within the content.
    return switch_unanswered_label_->isVisibleTo(content_) ? switch_unanswered_label_->text()
                                                            : QString();
}

QString ParameterPage::frequency_unanswered_text() const {
    return frequency_unanswered_label_->isVisibleTo(content_)
               ? frequency_unanswered_label_->text()
               : QString();
}

void ParameterPage::retranslate(int language) {
    Page::retranslate(language);
    show_captions(language);
    // This and show_frequency() take the language from language_, not from the parameter, so
    // language_ has to hold the new language before this method is called.
    show_unanswered(shown_unanswered_[0], shown_unanswered_[1]);
    // The frequency status line in the new language. Its bare text stands until the page
    // rewrites it from the operation's fields (at start-up nothing listens yet, and no
    // operation has run: the bare text is the whole line).
    ui_.frequencyStatusLabel->setText(texts::text_for(QStringLiteral("状态显示"), language));
    // Sends round the report already shown, which needs no call to the link thread and lets
    // show_frequency() choose the running, stopped or end view again.
    emit frequencyChanged(shown_frequency_);
}
