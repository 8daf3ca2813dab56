#include "pages/distance/distance_protocol_dialog.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <optional>

#include "app/main_window.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"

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

Tab0setMode::Tab0setMode(MainWindow& ui, NotifyingFlag& send_flag,
                         std::function<void(const QString&)> console, std::function<void()> wake)
    : ui_(ui), send_flag_(send_flag), console_(std::move(console)), wake_(std::move(wake)) {
    setupUi(this);
    limit_box(lineEdit, kPeriodMin, kPeriodMax);
    limit_box(lineEdit_2, kAddressMin, kAddressMax);
    limit_box(lineEdit_5, kIndexMin, kIndexMax);

    // The copies the link thread reads follow the boxes at every edit; a box that holds no
    // usable number is framed in red until it does.
    connect(lineEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        mark(lineEdit, whole_number(t, kPeriodMin, kPeriodMax).has_value());
    });
    connect(lineEdit_2, &QLineEdit::textChanged, this, [this](const QString& t) {
        const auto v = whole_number(t, kAddressMin, kAddressMax);
        mark(lineEdit_2, v.has_value());
        if (v)
            address_box = *v;
    });
    connect(lineEdit_5, &QLineEdit::textChanged, this, [this](const QString& t) {
        mark(lineEdit_5, whole_number(t, kIndexMin, kIndexMax).has_value());
    });
    connect(lineEdit_3, &QLineEdit::textChanged, this, &Tab0setMode::trigger_edited);

    const auto address = whole_number(lineEdit_2->text(), kAddressMin, kAddressMax);
    address_box = address.value_or(1);
    slave_addr = address_box.load();
    trigger_command.set(lineEdit_3->text());
    trigger_valid_ = frames::hex_text_to_bytes(lineEdit_3->text()).valid;
}

void Tab0setMode::move_center() {
    center_over(*this, ui_);
}

void Tab0setMode::tab0_dialog_show() {
    // The layout settles the dialog's size first, so that the centring uses the size shown.
    if (layout())
        layout()->activate();
    move_center();
    exec();
}

void Tab0setMode::mark(QLineEdit* box, bool usable) {
    box->setStyleSheet(usable ? QString() : kUnusableStyle);
}

void Tab0setMode::trigger_edited(const QString& text) {
    trigger_command.set(text);
    const bool valid = frames::hex_text_to_bytes(text).valid;
    mark(lineEdit_3, valid);
    // Once when the text turns invalid, not at every keystroke or every cycle.
    if (!valid && trigger_valid_)
        console_(QStringLiteral("请输入16进制值"));
    trigger_valid_ = valid;
}

// ---- the mode rule ----

void Tab0setMode::line_edit_ctr() {
    const int mode = distance_frames::mode_of_entry(comboBox->currentIndex());
    select_mode = mode < 0 ? 0 : mode;

    const bool period = distance_frames::period_enabled(select_mode);
    lineEdit->setEnabled(period);
    label_2->setEnabled(period);
    send_flag_ = distance_frames::sends_periodically(select_mode) ? 1 : 0;

    const bool address = distance_frames::address_enabled(select_mode);
    lineEdit_2->setEnabled(address);
    label_3->setEnabled(address);

    const bool custom = distance_frames::is_custom(select_mode);
    for (QWidget* w : {static_cast<QWidget*>(checkBox), static_cast<QWidget*>(label_4),
                       static_cast<QWidget*>(lineEdit_3), static_cast<QWidget*>(label_5),
                       static_cast<QWidget*>(comboBox_4), static_cast<QWidget*>(label_6),
                       static_cast<QWidget*>(comboBox_2), static_cast<QWidget*>(comboBox_3),
                       static_cast<QWidget*>(label_7), static_cast<QWidget*>(lineEdit_5)})
        w->setVisible(custom);
    apply_display_rule(select_mode);
    if (custom)
        trip_sw();
}

void Tab0setMode::trip_sw() {
    const bool on = checkBox->isChecked();
    lineEdit->setEnabled(on);
    label_2->setEnabled(on);
    lineEdit_3->setEnabled(on);
    label_4->setEnabled(on);
}

void Tab0setMode::custom_set() {
    apply_display_rule(7);
}

// ---- the apply step and closing ----

int Tab0setMode::take_number(QLineEdit* box, int lo, int hi, int last) {
    const auto value = whole_number(box->text(), lo, hi);
    if (value)
        return *value;
    box->setText(QString::number(last));  // the box shows the value still in effect
    return last;
}

void Tab0setMode::set_para() {
    applied_period_ms_ = take_number(lineEdit, kPeriodMin, kPeriodMax, applied_period_ms_);
    sendcmd_cycle = applied_period_ms_ / 1000.0;
    slave_addr = take_number(lineEdit_2, kAddressMin, kAddressMax, slave_addr);
    // The mode and the layout go to the link thread together, so that a reply is never
    // decoded with half of the old settings and half of the new.
    AppliedProtocol protocol = applied.get();
    protocol.mode = select_mode;
    distance_frames::CustomLayout& layout = protocol.layout;
    layout.data_num = whole_number(comboBox_4->currentText(), 1, 4).value_or(layout.data_num);
    layout.data_width = comboBox_2->currentIndex() == 1 ? 16 : 8;
    layout.low_first = comboBox_3->currentIndex() == 1;
    layout.data_index = take_number(lineEdit_5, kIndexMin, kIndexMax, layout.data_index);
    applied.set(protocol);
    ui_.applied_distance_mode = select_mode;
    if (select_mode == 7 && !trigger_valid_)
        console_(QStringLiteral("请输入16进制值"));
    if (checkBox->isChecked())
        send_flag_ = 1;
    if (wake_)
        wake_();  // the cycle may have changed
}

QLineEdit* Tab0setMode::first_unusable_box() const {
    auto usable = [](const QLineEdit* box, int lo, int hi) {
        return box->isHidden() || !box->isEnabled() ||
               whole_number(box->text(), lo, hi).has_value();
    };
    if (!usable(lineEdit, kPeriodMin, kPeriodMax))
        return lineEdit;
    if (!usable(lineEdit_2, kAddressMin, kAddressMax))
        return lineEdit_2;
    if (!lineEdit_3->isHidden() && lineEdit_3->isEnabled() && !trigger_valid_)
        return lineEdit_3;
    if (!usable(lineEdit_5, kIndexMin, kIndexMax))
        return lineEdit_5;
    return nullptr;
}

void Tab0setMode::ok_button() {
    // OK confirms what the user sees; a box in red would be replaced silently, so OK waits
    // for it to be corrected (Cancel still closes, keeping the last values of such boxes).
    if (QLineEdit* box = first_unusable_box()) {
        box->setFocus();
        box->selectAll();
        return;
    }
    use_mode = comboBox->currentIndex();
    set_para();
    key_val = 1;
    close();
}

void Tab0setMode::cancel_button() {
    close();
}

void Tab0setMode::reject() {
    close();
}

void Tab0setMode::closeEvent(QCloseEvent* event) {
    if (key_val == 0) {
        // Only the protocol choice goes back; the other fields are applied as they stand.
        comboBox->setCurrentIndex(use_mode);
        line_edit_ctr();
        set_para();
        apply_display_rule(ui_.applied_distance_mode);
    }
    key_val = 0;
    event->accept();
}

// ---- the display rule ----

void Tab0setMode::distance_widget_show() {
    MainWindow& ui = ui_;
    for (QWidget* w : {static_cast<QWidget*>(ui.lcdNumber_2), static_cast<QWidget*>(ui.label_5),
                       static_cast<QWidget*>(ui.lcdNumber_3), static_cast<QWidget*>(ui.label_6),
                       static_cast<QWidget*>(ui.lcdNumber_4), static_cast<QWidget*>(ui.label_7)})
        w->show();
    ui.label_3->setText(QStringLiteral("1："));
}

void Tab0setMode::distance_widget_hide() {
    MainWindow& ui = ui_;
    for (QWidget* w : {static_cast<QWidget*>(ui.lcdNumber_2), static_cast<QWidget*>(ui.label_5),
                       static_cast<QWidget*>(ui.lcdNumber_3), static_cast<QWidget*>(ui.label_6),
                       static_cast<QWidget*>(ui.lcdNumber_4), static_cast<QWidget*>(ui.label_7)})
        w->hide();
    ui.label_3->setText(QString());
}

void Tab0setMode::distance_widget_display(int count) {
    MainWindow& ui = ui_;
    QWidget* displays[] = {ui.lcdNumber_2, ui.lcdNumber_3, ui.lcdNumber_4};
    QWidget* labels[] = {ui.label_5, ui.label_6, ui.label_7};
    for (int k = 2; k <= count && k <= 4; ++k) {
        displays[k - 2]->show();
        labels[k - 2]->show();
    }
    if (count >= 2)
        ui.label_3->setText(QStringLiteral("1："));
}

void Tab0setMode::distance_widget_close(int count) {
    MainWindow& ui = ui_;
    QWidget* displays[] = {ui.lcdNumber_2, ui.lcdNumber_3, ui.lcdNumber_4};
    QWidget* labels[] = {ui.label_5, ui.label_6, ui.label_7};
    // From the last display downwards; the first display always stays.
    for (int k = 4; k > 4 - count && k >= 2; --k) {
        displays[k - 2]->hide();
        labels[k - 2]->hide();
    }
    if (count >= 3)
        ui.label_3->setText(QString());
}

void Tab0setMode::apply_display_rule(int mode) {
    if (mode == 4 || mode == 5) {
        distance_widget_show();
    } else if (distance_frames::is_custom(mode)) {
        const int count = distance_frames::displays_shown(mode, comboBox_4->currentText().toInt());
        distance_widget_display(count);
        distance_widget_close(4 - count);
    } else {
        distance_widget_hide();
    }
}
