#include "pages/distance/distance_protocol_dialog.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <optional>

#include "frames/frames.h"
#include "pages/widget_helpers.h"
#include "ui_distance_protocol_dialog.h"

namespace {

// A whole number from lo to hi, or nothing (empty, not a number, out of range).
std::optional<int> whole_number(const QString& text, int lo, int hi) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < lo || value > hi)
        return std::nullopt;
    return value;
}

// Digits only, within the range: no group separators, signs or letters can be typed.
void limit_box(QLineEdit* box, int lo, int hi) {
    auto* validator = new QIntValidator(lo, hi, box);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(c);
    box->setValidator(validator);
}

const QString kUnusableStyle = QStringLiteral("QLineEdit { border: 1px solid red; }");

}  // namespace

DistanceProtocolDialog::DistanceProtocolDialog(QWidget& window, NotifyingFlag& send_flag,
                                               std::function<void(const QString&)> console,
                                               std::function<void()> wake)
    : form_(std::make_unique<Ui::DistanceProtocolDialog>()),
      ui_(*form_),
      window_(window),
      send_flag_(send_flag),
      console_(std::move(console)),
      wake_(std::move(wake)) {
    ui_.setupUi(this);
    limit_box(ui_.triggerPeriodEdit, kPeriodMin, kPeriodMax);
    limit_box(ui_.protocolAddressEdit, kAddressMin, kAddressMax);
    limit_box(ui_.dataOffsetEdit, kIndexMin, kIndexMax);

    // The copies the link thread reads follow the boxes at every edit; a box that holds no
    // usable number is framed in red until it does.
    connect(ui_.triggerPeriodEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        mark(ui_.triggerPeriodEdit, whole_number(t, kPeriodMin, kPeriodMax).has_value());
    });
    connect(ui_.protocolAddressEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        const auto v = whole_number(t, kAddressMin, kAddressMax);
        mark(ui_.protocolAddressEdit, v.has_value());
        if (v) {
            settings_.monitor_address = *v;
            publish();
        }
    });
    connect(ui_.dataOffsetEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        mark(ui_.dataOffsetEdit, whole_number(t, kIndexMin, kIndexMax).has_value());
    });
    connect(ui_.triggerCommandEdit, &QLineEdit::textChanged, this,
            &DistanceProtocolDialog::trigger_edited);

    // The user's choices (a box changed by the program, as the settings file does, sets
    // nothing off).
    connect(ui_.protocolBox, QOverload<int>::of(&QComboBox::activated), this,
            [this] { apply_mode_rule(); });
    connect(ui_.dataCountBox, QOverload<int>::of(&QComboBox::activated), this,
            [this] { data_count_changed(); });
    connect(ui_.triggerBox, &QCheckBox::clicked, this, [this] { trigger_toggled(); });
    connect(ui_.protocolOkButton, &QPushButton::clicked, this, [this] { ok_clicked(); });
    connect(ui_.protocolCancelButton, &QPushButton::clicked, this, [this] { close(); });

    const auto address = whole_number(ui_.protocolAddressEdit->text(), kAddressMin, kAddressMax);
    settings_.monitor_address = address.value_or(1);
    settings_.qxv_address = settings_.monitor_address;
    settings_.trigger_command = ui_.triggerCommandEdit->text();
    trigger_valid_ = frames::hex_text_to_bytes(ui_.triggerCommandEdit->text()).valid;
    publish();
}

DistanceProtocolDialog::~DistanceProtocolDialog() = default;

void DistanceProtocolDialog::publish() {
    published_.set(settings_);
}

void DistanceProtocolDialog::show_centred() {
    // The layout settles the dialog's size first, so that the centring uses the size shown.
    if (layout())
        layout()->activate();
    center_over(*this, window_);
    exec();
}

void DistanceProtocolDialog::mark(QLineEdit* box, bool usable) {
    box->setStyleSheet(usable ? QString() : kUnusableStyle);
}

void DistanceProtocolDialog::trigger_edited(const QString& text) {
    settings_.trigger_command = text;
    publish();
    const bool valid = frames::hex_text_to_bytes(text).valid;
    mark(ui_.triggerCommandEdit, valid);
    // Once when the text turns invalid, not at every keystroke or every cycle.
    if (!valid && trigger_valid_)
        console_(QStringLiteral("请输入16进制值"));
    trigger_valid_ = valid;
}

// ---- the mode rule ----

void DistanceProtocolDialog::apply_mode_rule() {
    chosen_mode = distance_protocols::mode_of_entry(ui_.protocolBox->currentIndex())
                      .value_or(DistanceMode::Automatic);

    const bool period = distance_protocols::period_enabled(chosen_mode);
    ui_.triggerPeriodEdit->setEnabled(period);
    ui_.triggerPeriodLabel->setEnabled(period);
    // The trigger box is not considered here: only the apply step looks at it.
    send_flag_ = distance_protocols::sends_when_chosen(chosen_mode) ? 1 : 0;

    const bool address = distance_protocols::address_enabled(chosen_mode);
    ui_.protocolAddressEdit->setEnabled(address);
    ui_.protocolAddressLabel->setEnabled(address);

    const bool custom = distance_protocols::is_custom(chosen_mode);
    for (QWidget* w :
         {static_cast<QWidget*>(ui_.triggerBox), static_cast<QWidget*>(ui_.triggerCommandLabel),
          static_cast<QWidget*>(ui_.triggerCommandEdit), static_cast<QWidget*>(ui_.dataCountLabel),
          static_cast<QWidget*>(ui_.dataCountBox), static_cast<QWidget*>(ui_.dataWidthLabel),
          static_cast<QWidget*>(ui_.dataWidthBox), static_cast<QWidget*>(ui_.byteOrderBox),
          static_cast<QWidget*>(ui_.dataOffsetLabel), static_cast<QWidget*>(ui_.dataOffsetEdit)})
        w->setVisible(custom);
    apply_display_rule(chosen_mode);
    if (custom)
        trigger_toggled();
}

void DistanceProtocolDialog::trigger_toggled() {
    const bool on = ui_.triggerBox->isChecked();
    ui_.triggerPeriodEdit->setEnabled(on);
    ui_.triggerPeriodLabel->setEnabled(on);
    ui_.triggerCommandEdit->setEnabled(on);
    ui_.triggerCommandLabel->setEnabled(on);
}

void DistanceProtocolDialog::data_count_changed() {
    apply_display_rule(DistanceMode::Custom);
}

// ---- the apply step and closing ----

int DistanceProtocolDialog::take_number(QLineEdit* box, int lo, int hi, int last) {
    const auto value = whole_number(box->text(), lo, hi);
    if (value)
        return *value;
    box->setText(QString::number(last));  // the box shows the value still in effect
    return last;
}

void DistanceProtocolDialog::apply_fields() {
    applied_period_ms_ =
        take_number(ui_.triggerPeriodEdit, kPeriodMin, kPeriodMax, applied_period_ms_);
    settings_.cycle_seconds = applied_period_ms_ / 1000.0;
    settings_.qxv_address =
        take_number(ui_.protocolAddressEdit, kAddressMin, kAddressMax, settings_.qxv_address);
    settings_.mode = chosen_mode;
    distance_frames::CustomLayout& layout = settings_.layout;
    layout.value_count =
        whole_number(ui_.dataCountBox->currentText(), 1, 4).value_or(layout.value_count);
    layout.value_bits = ui_.dataWidthBox->currentIndex() == 1 ? 16 : 8;
    layout.low_first = ui_.byteOrderBox->currentIndex() == 1;
    layout.value_offset =
        take_number(ui_.dataOffsetEdit, kIndexMin, kIndexMax, layout.value_offset);
    settings_.trigger_ticked = ui_.triggerBox->isChecked();
    // One value for the link thread: a reply is never decoded with half of the old settings
    // and half of the new.
    publish();
    if (chosen_mode == DistanceMode::Custom && !trigger_valid_)
        console_(QStringLiteral("请输入16进制值"));
    // The mode rule set sending from the mode alone; a ticked trigger box turns it on whatever
    // the mode (distance_protocols::sends_when_applied). An unticked box leaves the flag as it
    // is, whichever page set it last.
    if (settings_.trigger_ticked)
        send_flag_ = 1;
    if (wake_)
        wake_();  // the cycle may have changed
}

QLineEdit* DistanceProtocolDialog::first_unusable_box() const {
    auto usable = [](const QLineEdit* box, int lo, int hi) {
        return box->isHidden() || !box->isEnabled() ||
               whole_number(box->text(), lo, hi).has_value();
    };
    if (!usable(ui_.triggerPeriodEdit, kPeriodMin, kPeriodMax))
        return ui_.triggerPeriodEdit;
    if (!usable(ui_.protocolAddressEdit, kAddressMin, kAddressMax))
        return ui_.protocolAddressEdit;
    if (!ui_.triggerCommandEdit->isHidden() && ui_.triggerCommandEdit->isEnabled() &&
        !trigger_valid_)
        return ui_.triggerCommandEdit;
    if (!usable(ui_.dataOffsetEdit, kIndexMin, kIndexMax))
        return ui_.dataOffsetEdit;
    return nullptr;
}

void DistanceProtocolDialog::ok_clicked() {
    // OK confirms what the user sees; a box in red would be replaced silently, so OK waits
    // for it to be corrected (Cancel still closes, keeping the last values of such boxes).
    if (QLineEdit* box = first_unusable_box()) {
        box->setFocus();
        box->selectAll();
        return;
    }
    confirmed_entry = ui_.protocolBox->currentIndex();
    apply_fields();
    closing_by_ok = true;
    close();
}

void DistanceProtocolDialog::use_protocol(DistanceMode mode, int address) {
    const int entry = distance_protocols::entry_of_mode(mode);
    if (entry < 0)
        return;
    ui_.protocolBox->setCurrentIndex(entry);
    apply_mode_rule();
    if (address >= 0)
        ui_.protocolAddressEdit->setText(QString::number(address));
    confirmed_entry = entry;
    apply_fields();
}

void DistanceProtocolDialog::reject() {
    close();
}

void DistanceProtocolDialog::closeEvent(QCloseEvent* event) {
    if (!closing_by_ok) {
        // Only the protocol choice goes back; the other fields are applied as they stand.
        ui_.protocolBox->setCurrentIndex(confirmed_entry);
        apply_mode_rule();
        apply_fields();
        apply_display_rule(applied_mode());
    }
    closing_by_ok = false;
    event->accept();
}

// ---- the display rule ----

void DistanceProtocolDialog::apply_display_rule(DistanceMode mode) {
    emit displayCountChosen(
        distance_protocols::displays_shown(mode, ui_.dataCountBox->currentText().toInt()));
}

// ---- settings and language ----

std::vector<SettingsRow> DistanceProtocolDialog::settings_rows() {
    // The protocol box still shows its Chinese entries when the keys are read; a name stored
    // in English matches none of them and the box keeps its entry.
    return {settings_rows::entry(QStringLiteral("proctol"), ui_.protocolBox),
            settings_rows::checked_unless_false(QStringLiteral("trip_sta"), ui_.triggerBox)};
}

void DistanceProtocolDialog::settings_loaded() {
    confirmed_entry = ui_.protocolBox->currentIndex();
    apply_mode_rule();
    apply_fields();
}

std::vector<TextRow> DistanceProtocolDialog::text_rows() {
    using namespace text_rows;
    // The protocol entries keep their positions, so the chosen protocol stays chosen.
    return {
        text_rows::window(this, "设置"),
        text(ui_.protocolLabel, "通讯协议"),
        text(ui_.triggerPeriodLabel, "触发周期"),
        text(ui_.protocolAddressLabel, "模组地址"),
        text(ui_.triggerCommandLabel, "触发指令"),
        text(ui_.dataCountLabel, "数据个数"),
        text(ui_.dataWidthLabel, "数据位"),
        text(ui_.dataOffsetLabel, "数据起始位置"),
        text(ui_.protocolOkButton, "确定"),
        text(ui_.protocolCancelButton, "取消"),
        text(ui_.triggerBox, "触发"),
        list(ui_.protocolBox, {"自动串口", "受控串口", "modbus", "QXV协议", "一拖四自动",
                               "一拖四受控", "自定义协议"}),
        list(ui_.byteOrderBox, {"高位在前", "低位在前"}),
    };
}
