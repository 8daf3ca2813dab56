// The distance page in the whole program: the protocol dialog's mode rule, apply step and
// closing, the display rule on page 0, the boxes that refuse unusable input, and live
// readings over a pseudo-terminal from the simulated sensor in every protocol family, with
// the exact commands on the line and a sensor that answers garbage.
#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>
#include <functional>

#include "app/shell.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

namespace {

constexpr int kLineMs = 15000;  // generous: the machine is shared and noisy

AppFixture::Options on_ports(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    return o;
}

// Protocol-box entries.
enum Entry { kAuto = 0, kTriggered, kModbus, kQxv, kFourAuto, kFourTriggered, kCustom };

DistanceProtocolDialog& protocol_dialog(AppFixture& app) {
    return app.ctx().page<DistancePage>()->protocol_dialog();
}

// The page's controls, by object name.
QLCDNumber* display(AppFixture& app, int k) {
    return app.find<QLCDNumber>(QStringLiteral("distanceDisplay%1").arg(k));
}
QLabel* display_label(AppFixture& app, int k) {
    return app.find<QLabel>(QStringLiteral("distanceLabel%1").arg(k));
}

QList<QLCDNumber*> displays(AppFixture& app) {
    return {display(app, 1), display(app, 2), display(app, 3), display(app, 4)};
}

// Displays of page 0 that are shown (the main window itself is not on screen in the tests).
int shown_displays(AppFixture& app) {
    int n = 0;
    for (QLCDNumber* d : displays(app))
        n += d->isHidden() ? 0 : 1;
    return n;
}

// Each display's label goes with it.
bool labels_follow_displays(AppFixture& app) {
    for (int k = 2; k <= 4; ++k)
        if (display_label(app, k)->isHidden() != display(app, k)->isHidden())
            return false;
    return !display(app, 1)->isHidden();
}

QList<int> values(AppFixture& app) {
    QList<int> v;
    for (QLCDNumber* d : displays(app))
        v << d->intValue();
    return v;
}

// The user picks an entry of a combo box (the handlers react to activation only).
void pick(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The page-0 dialog, shown without blocking so that the test can work its controls.
struct Dialog {
    AppFixture& app;
    DistanceProtocolDialog& d;
    explicit Dialog(AppFixture& a) : app(a), d(protocol_dialog(a)) { d.show(); }
    template <class T>
    T* find(const char* name) const {
        return named_control<T>(d, name);
    }
    QComboBox* protocol_box() const { return find<QComboBox>("protocolBox"); }
    QComboBox* data_count_box() const { return find<QComboBox>("dataCountBox"); }
    QComboBox* data_width_box() const { return find<QComboBox>("dataWidthBox"); }
    QComboBox* byte_order_box() const { return find<QComboBox>("byteOrderBox"); }
    QLineEdit* period_edit() const { return find<QLineEdit>("triggerPeriodEdit"); }
    QLineEdit* address_edit() const { return find<QLineEdit>("protocolAddressEdit"); }
    QLineEdit* command_edit() const { return find<QLineEdit>("triggerCommandEdit"); }
    QLineEdit* offset_edit() const { return find<QLineEdit>("dataOffsetEdit"); }
    QCheckBox* trigger_box() const { return find<QCheckBox>("triggerBox"); }
    void ok() { find<QPushButton>("protocolOkButton")->click(); }
    void cancel() { find<QPushButton>("protocolCancelButton")->click(); }
    void tick(bool on) {
        if (trigger_box()->isChecked() != on)
            trigger_box()->click();
    }
    int send_flag() const { return app.ctx().send_enabled.load(); }
};

// Page 0 current, then the protocol confirmed through the dialog as a user would.
struct Setup {
    int entry = kAuto;
    bool trigger = false;
    QString trigger_text;  // empty: the box's default
    int count = 1;
    int width = 8;
    int index = 1;
    QString address = QStringLiteral("1");
    QString period = QStringLiteral("100");
    QString edit_after;  // not null: after OK the trigger command becomes this, then Cancel
};

void confirm(AppFixture& app, const Setup& s) {
    app.go_to_page(0);
    Dialog dlg(app);
    // The trigger box can only be ticked while the custom entry shows it.
    pick(dlg.protocol_box(), kCustom);
    dlg.tick(s.trigger);
    if (!s.trigger_text.isNull())
        dlg.command_edit()->setText(s.trigger_text);
    pick(dlg.data_count_box(), s.count - 1);
    pick(dlg.data_width_box(), s.width == 16 ? 1 : 0);
    dlg.offset_edit()->setText(QString::number(s.index));
    dlg.address_edit()->setText(s.address);
    dlg.period_edit()->setText(s.period);
    pick(dlg.protocol_box(), s.entry);
    dlg.ok();
    if (!s.edit_after.isNull()) {
        Dialog again(app);
        again.command_edit()->setText(s.edit_after);
        again.cancel();
    }
}

Setup entry_only(int entry) {
    Setup s;
    s.entry = entry;
    return s;
}

}  // namespace

Q_DECLARE_METATYPE(Setup)

class TstDistancePage : public QObject {
    Q_OBJECT
  private slots:
    void fast_sensor_every_frame_counted_and_shown();
    void initTestCase();
    void start_up_state();
    void mode_rule_data();
    void mode_rule();
    void closing_without_ok_reverts_only_the_protocol_data();
    void closing_without_ok_reverts_only_the_protocol();
    void custom_displays_follow_the_data_count();
    void trigger_box_turns_sending_on_at_apply();
    void number_boxes_refuse_unusable_text_data();
    void number_boxes_refuse_unusable_text();
    void invalid_trigger_text();
    void page_button_opens_the_dialog_modal_and_centred();
    void commands_on_the_line_data();
    void commands_on_the_line();
    void readings_from_the_sensor_data();
    void readings_from_the_sensor();
    void garbage_changes_nothing();
    void displays_grey_when_the_sensor_falls_silent();
};

void TstDistancePage::initTestCase() {
    Q_INIT_RESOURCE(resource);
}

// Before any dialog was confirmed: one display, and the values the link thread reads agree
// with what the dialog's boxes show.
void TstDistancePage::start_up_state() {
    AppFixture app;
    const Dialog dlg(app);
    const DistanceProtocolDialog& d = dlg.d;
    QCOMPARE(shown_displays(app), 1);
    QVERIFY(labels_follow_displays(app));
    QCOMPARE(display_label(app, 1)->text(), QString());
    QCOMPARE(d.applied_mode(), DistanceMode::Automatic);
    QCOMPARE(d.confirmed_entry, dlg.protocol_box()->currentIndex());
    QCOMPARE(d.settings().cycle_seconds, dlg.period_edit()->text().toInt() / 1000.0);
    QCOMPARE(d.settings().qxv_address, dlg.address_edit()->text().toInt());
    QCOMPARE(d.settings().monitor_address, dlg.address_edit()->text().toInt());
    QCOMPARE(d.settings().mode, DistanceMode::Automatic);
    QCOMPARE(d.settings().layout.value_offset, dlg.offset_edit()->text().toInt());
    QCOMPARE(d.settings().trigger_command, dlg.command_edit()->text());
    QVERIFY(d.published().get() == d.settings());  // the link thread reads the same value
}

void TstDistancePage::mode_rule_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<DistanceMode>("mode");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("period");
    QTest::addColumn<bool>("address");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("label");
    const QString one = QStringLiteral("1：");
    QTest::newRow("自动串口") << int(kAuto) << DistanceMode::Automatic << 0 << false << false << 1
                              << QString();
    QTest::newRow("受控串口") << int(kTriggered) << DistanceMode::Triggered << 1 << true << false
                              << 1 << QString();
    QTest::newRow("modbus") << int(kModbus) << DistanceMode::ModbusMonitor << 0 << false << true
                            << 1 << QString();
    QTest::newRow("QXV协议") << int(kQxv) << DistanceMode::Qxv << 1 << true << true << 1
                             << QString();
    QTest::newRow("一拖四自动") << int(kFourAuto) << DistanceMode::FourAutomatic << 0 << false
                                << false << 4 << one;
    QTest::newRow("一拖四受控") << int(kFourTriggered) << DistanceMode::FourTriggered << 1 << true
                                << false << 4 << one;
    QTest::newRow("自定义协议") << int(kCustom) << DistanceMode::Custom << 0 << false << false << 1
                                << QString();
}

// The entry acts on the dialog, the send flag and the displays at once; the page keeps the
// confirmed protocol until OK.
void TstDistancePage::mode_rule() {
    QFETCH(int, entry);
    QFETCH(DistanceMode, mode);
    QFETCH(int, flag);
    QFETCH(bool, period);
    QFETCH(bool, address);
    QFETCH(int, shown);
    QFETCH(QString, label);
    AppFixture app;
    app.go_to_page(0);
    // Start from the other extreme of the display rule.
    confirm(app, entry_only(entry == kFourAuto ? kAuto : kFourAuto));
    const DistanceMode before = protocol_dialog(app).applied_mode();

    Dialog dlg(app);
    pick(dlg.protocol_box(), entry);
    QCOMPARE(dlg.d.chosen_mode, mode);
    QCOMPARE(dlg.send_flag(), flag);
    QCOMPARE(dlg.period_edit()->isEnabled(), period);
    QCOMPARE(dlg.find<QLabel>("triggerPeriodLabel")->isEnabled(), period);
    QCOMPARE(dlg.address_edit()->isEnabled(), address);
    QCOMPARE(dlg.find<QLabel>("protocolAddressLabel")->isEnabled(), address);
    const bool custom = mode == DistanceMode::Custom;
    for (QWidget* w :
         {static_cast<QWidget*>(dlg.trigger_box()), static_cast<QWidget*>(dlg.command_edit()),
          static_cast<QWidget*>(dlg.data_count_box()), static_cast<QWidget*>(dlg.data_width_box()),
          static_cast<QWidget*>(dlg.byte_order_box()), static_cast<QWidget*>(dlg.offset_edit()),
          static_cast<QWidget*>(dlg.find<QLabel>("triggerCommandLabel")),
          static_cast<QWidget*>(dlg.find<QLabel>("dataOffsetLabel"))})
        QCOMPARE(w->isHidden(), !custom);
    QVERIFY(!dlg.period_edit()->isHidden() && !dlg.address_edit()->isHidden());
    QCOMPARE(shown_displays(app), shown);
    QVERIFY(labels_follow_displays(app));
    QCOMPARE(display_label(app, 1)->text(), label);
    QCOMPARE(protocol_dialog(app).applied_mode(), before);

    dlg.ok();
    QVERIFY(!dlg.d.isVisible());
    QCOMPARE(protocol_dialog(app).applied_mode(), mode);
    QCOMPARE(dlg.d.confirmed_entry, entry);
    QCOMPARE(dlg.send_flag(), flag);
    QCOMPARE(shown_displays(app), shown);
}

void TstDistancePage::closing_without_ok_reverts_only_the_protocol_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << QStringLiteral("cancel");
    QTest::newRow("window close button") << QStringLiteral("close");
    QTest::newRow("Escape") << QStringLiteral("escape");
}

void TstDistancePage::closing_without_ok_reverts_only_the_protocol() {
    QFETCH(QString, how);
    AppFixture app;
    app.go_to_page(0);
    Dialog dlg(app);
    pick(dlg.protocol_box(), kTriggered);
    dlg.period_edit()->setText(QStringLiteral("200"));
    dlg.address_edit()->setText(QStringLiteral("9"));
    QCOMPARE(dlg.send_flag(), 1);
    if (how == QLatin1String("cancel"))
        dlg.cancel();
    else if (how == QLatin1String("close"))
        dlg.d.close();
    else
        QTest::keyClick(&dlg.d, Qt::Key_Escape);
    QVERIFY(!dlg.d.isVisible());
    QCOMPARE(dlg.protocol_box()->currentIndex(), int(kAuto));
    QCOMPARE(protocol_dialog(app).applied_mode(), DistanceMode::Automatic);
    QCOMPARE(dlg.send_flag(), 0);  // the mode rule ran again for the confirmed protocol
    QCOMPARE(dlg.d.settings().cycle_seconds, 0.2);
    QCOMPARE(dlg.d.settings().qxv_address, 9);
    QVERIFY(!dlg.d.closing_by_ok);
}

void TstDistancePage::custom_displays_follow_the_data_count() {
    AppFixture app;
    app.go_to_page(0);
    confirm(app, entry_only(kFourAuto));
    QCOMPARE(shown_displays(app), 4);

    // The custom protocol with data count 2, chosen right after the four-channel one.
    Dialog dlg(app);
    pick(dlg.protocol_box(), kCustom);
    pick(dlg.data_count_box(), 1);
    QCOMPARE(shown_displays(app), 2);
    QVERIFY(labels_follow_displays(app));
    dlg.ok();
    QCOMPARE(shown_displays(app), 2);

    // Every count, in an order that grows and shrinks.
    Dialog again(app);
    for (int count : {4, 1, 3, 2, 4, 1}) {
        pick(again.data_count_box(), count - 1);
        QCOMPARE(shown_displays(app), count);
        QVERIFY(labels_follow_displays(app));
        QCOMPARE(display_label(app, 1)->text(), count >= 2 ? QStringLiteral("1：") : QString());
    }
    pick(again.data_count_box(), 1);
    again.ok();

    // Cancel with the custom protocol confirmed puts its two displays back.
    Dialog third(app);
    pick(third.protocol_box(), kFourTriggered);
    QCOMPARE(shown_displays(app), 4);
    third.cancel();
    QCOMPARE(shown_displays(app), 2);
    QCOMPARE(protocol_dialog(app).applied_mode(), DistanceMode::Custom);
    QCOMPARE(third.d.settings().layout.value_count, 2);
}

void TstDistancePage::trigger_box_turns_sending_on_at_apply() {
    AppFixture app;
    app.go_to_page(0);
    Dialog dlg(app);
    pick(dlg.protocol_box(), kCustom);
    QVERIFY(!dlg.period_edit()->isEnabled());
    QVERIFY(!dlg.command_edit()->isEnabled());
    dlg.tick(true);
    QVERIFY(dlg.period_edit()->isEnabled() && dlg.find<QLabel>("triggerPeriodLabel")->isEnabled());
    QVERIFY(dlg.command_edit()->isEnabled() &&
            dlg.find<QLabel>("triggerCommandLabel")->isEnabled());
    QCOMPARE(dlg.send_flag(), 0);  // not before the apply step
    dlg.ok();
    QCOMPARE(dlg.send_flag(), 1);

    // Leaving page 0 and coming back: the mode alone decides, until the dialog closes again.
    app.go_to_page(2);
    app.go_to_page(0);
    QCOMPARE(dlg.send_flag(), 0);
    Dialog reopened(app);
    reopened.cancel();
    QCOMPARE(dlg.send_flag(), 1);

    // Unticked again: the period box and the command box are off.
    Dialog off(app);
    off.tick(false);
    QVERIFY(!off.period_edit()->isEnabled() && !off.command_edit()->isEnabled());
    off.ok();

    // Left ticked while another protocol is confirmed: sending is on for it too.
    Dialog modbus(app);
    pick(modbus.protocol_box(), kCustom);
    modbus.tick(true);
    pick(modbus.protocol_box(), kModbus);
    QCOMPARE(modbus.send_flag(), 0);
    modbus.ok();
    QCOMPARE(protocol_dialog(app).applied_mode(), DistanceMode::ModbusMonitor);
    QCOMPARE(modbus.send_flag(), 1);
}

void TstDistancePage::number_boxes_refuse_unusable_text_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");  // OK keeps the dialog open
    const char* period = "triggerPeriodEdit";
    const char* address = "protocolAddressEdit";
    const char* offset = "dataOffsetEdit";
    QTest::newRow("period empty") << period << int(kTriggered) << "" << true;
    QTest::newRow("period 0") << period << int(kTriggered) << "0" << true;
    QTest::newRow("period 65536") << period << int(kQxv) << "65536" << true;
    QTest::newRow("period not a number") << period << int(kTriggered) << "5x" << true;
    QTest::newRow("period while disabled") << period << int(kAuto) << "" << false;
    QTest::newRow("address 256") << address << int(kModbus) << "256" << true;
    QTest::newRow("address -1") << address << int(kQxv) << "-1" << true;
    QTest::newRow("address while disabled") << address << int(kTriggered) << "999" << false;
    QTest::newRow("offset empty") << offset << int(kCustom) << "" << true;
    QTest::newRow("offset while hidden") << offset << int(kAuto) << "x" << false;
}

// A box that holds no usable number is framed in red; OK waits for it to be corrected
// while the user can edit it, and otherwise the last value stays in effect and comes back.
void TstDistancePage::number_boxes_refuse_unusable_text() {
    QFETCH(QString, box);
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    AppFixture app;
    app.go_to_page(0);
    Dialog dlg(app);
    auto* edit = dlg.d.findChild<QLineEdit*>(box);
    QVERIFY(edit);
    pick(dlg.protocol_box(), entry);
    const QString before = edit->text();
    edit->setText(text);
    QVERIFY(!edit->styleSheet().isEmpty());
    dlg.ok();
    QCOMPARE(dlg.d.isVisible(), refused);
    if (refused) {
        QCOMPARE(protocol_dialog(app).applied_mode(),
                 DistanceMode::Automatic);  // nothing confirmed
        dlg.cancel();
    }
    QVERIFY(!dlg.d.isVisible());
    QCOMPARE(edit->text(), before);
    QVERIFY(edit->styleSheet().isEmpty());
    QCOMPARE(dlg.d.settings().cycle_seconds, 0.5);
    QCOMPARE(dlg.d.settings().qxv_address, 1);
    QCOMPARE(dlg.d.settings().layout.value_offset, 3);

    // Typing goes through the box's limits: letters never get in.
    Dialog typing(app);
    pick(typing.protocol_box(), kCustom);
    typing.tick(true);
    dlg.period_edit()->clear();
    QTest::keyClicks(dlg.period_edit(), QStringLiteral("2a5,0"));
    QCOMPARE(dlg.period_edit()->text(), QStringLiteral("250"));
    typing.ok();
    QCOMPARE(dlg.d.settings().cycle_seconds, 0.25);
}

void TstDistancePage::invalid_trigger_text() {
    AppFixture app;
    Setup custom = entry_only(kCustom);
    custom.trigger = true;
    confirm(app, custom);
    const QString line = QStringLiteral("请输入16进制值");
    QCOMPARE(app.console().count(line), 0);

    Dialog dlg(app);
    dlg.command_edit()->setText(QStringLiteral("01 0G"));
    dlg.command_edit()->setText(QStringLiteral("01 0G 0"));
    dlg.command_edit()->setText(QStringLiteral("01 0G 03"));
    QCOMPARE(app.console().count(line), 1);  // once per slip, not per keystroke
    QVERIFY(!dlg.command_edit()->styleSheet().isEmpty());
    // The link thread sees the text as it stands, even before the dialog closes.
    QCOMPARE(protocol_dialog(app).published().get().trigger_command, QStringLiteral("01 0G 03"));
    dlg.ok();
    QVERIFY(dlg.d.isVisible());  // OK waits for a command it can send
    dlg.command_edit()->setText(QStringLiteral("01 03"));
    QVERIFY(dlg.command_edit()->styleSheet().isEmpty());
    dlg.command_edit()->setText(QStringLiteral("zz"));
    QCOMPARE(app.console().count(line), 2);
    dlg.cancel();  // applied as it stands, the custom protocol still confirmed: written again
    QCOMPARE(protocol_dialog(app).applied_mode(), DistanceMode::Custom);
    QCOMPARE(app.console().count(line), 3);
    QCOMPARE(protocol_dialog(app).settings().trigger_command, QStringLiteral("zz"));
}

void TstDistancePage::page_button_opens_the_dialog_modal_and_centred() {
    AppFixture app;
    WindowControls& ui = app.ui();
    ui.move(137, 91);
    app.go_to_page(0);
    DistanceProtocolDialog& d = protocol_dialog(app);
    QWidget* seen = nullptr;
    QPoint where;
    QSize size;
    bool modal = false;
    auto done = answer_next_modal([&](QWidget* w) {
        seen = w;
        where = w->pos();
        size = w->size();
        modal = w->isModal();
        pick(d.findChild<QComboBox*>(QStringLiteral("protocolBox")), kFourAuto);
        d.findChild<QPushButton*>(QStringLiteral("protocolOkButton"))->click();
    });
    QTest::mouseClick(app.find<QPushButton>(QStringLiteral("protocolSettingsButton")),
                      Qt::LeftButton);
    QVERIFY(wait_until([&] { return *done; }));
    QCOMPARE(seen, static_cast<QWidget*>(&d));
    QVERIFY(modal);
    QCOMPARE(where, QPoint(ui.x() + (ui.width() - size.width()) / 2,
                           ui.y() + (ui.height() - size.height()) / 2));
    QCOMPARE(protocol_dialog(app).applied_mode(), DistanceMode::FourAutomatic);
    QCOMPARE(shown_displays(app), 4);
}

void TstDistancePage::commands_on_the_line_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("command");  // empty: nothing may be sent
    Setup s;
    QTest::newRow("受控串口") << entry_only(kTriggered) << QByteArray::fromHex("FF");
    QTest::newRow("一拖四受控") << entry_only(kFourTriggered) << QByteArray::fromHex("FF");
    s = entry_only(kQxv);
    s.address = QStringLiteral("7");
    QTest::newRow("QXV协议 at 7") << s << QByteArray::fromHex("55AA070107");
    s = entry_only(kModbus);
    s.trigger = true;
    QTest::newRow("modbus with the trigger box") << s << QByteArray::fromHex("FF0301000001 9028");
    s = entry_only(kCustom);
    s.trigger = true;
    QTest::newRow("custom, default command") << s << QByteArray::fromHex("0103010100 01D436");
    s.trigger_text = QStringLiteral(" 1 2 3 ");
    QTest::newRow("custom, lone digits") << s << QByteArray::fromHex("010203");
    s.trigger_text = QStringLiteral("");
    QTest::newRow("custom, empty command") << s << QByteArray();
    s.trigger_text = QString();
    s.edit_after = QStringLiteral("01 0G 03");
    QTest::newRow("custom, edited to an invalid pair") << s << QByteArray();
}

// What reaches the sensor every cycle, byte for byte.
void TstDistancePage::commands_on_the_line() {
    QFETCH(Setup, setup);
    QFETCH(QByteArray, command);
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    confirm(app, setup);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
    if (command.isEmpty()) {
        // The cycles still run and count; nothing goes out (once a command sent before an
        // edit has passed).
        QTest::qWait(300);
        peer.clear_received();
        const int start = app.ctx().serial_link.tx_count;
        QVERIFY(wait_until([&] { return app.ctx().serial_link.tx_count >= start + 4; }, kLineMs));
        QTest::qWait(100);
        QCOMPARE(peer.received(), QByteArray());
        return;
    }
    QVERIFY(wait_until([&] { return peer.received().size() >= 3 * command.size(); }, kLineMs));
    QCOMPARE(peer.received().left(3 * command.size()), command + command + command);
}

void TstDistancePage::readings_from_the_sensor_data() {
    QTest::addColumn<int>("auto_transmit");  // sim::AutoTransmit
    QTest::addColumn<bool>("four_channel");
    QTest::addColumn<bool>("corrupt");  // every reply with its check byte spoiled
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<int>>("expected");  // displays 1 to 4; all 0: nothing shown
    QTest::addColumn<int>("shown");
    const int off = int(sim::AutoTransmit::Off);
    const int dist = int(sim::AutoTransmit::Distance);
    const int four = int(sim::AutoTransmit::FourDistance);
    const QList<int> one{1234, 0, 0, 0};
    const QList<int> all{1234, 1334, 1434, 1534};
    const QList<int> none{0, 0, 0, 0};
    Setup s;
    for (bool corrupt : {false, true}) {
        const char* tag = corrupt ? ", spoiled checks" : "";
        QTest::addRow("自动串口%s", tag)
            << dist << false << corrupt << entry_only(kAuto) << (corrupt ? none : one) << 1;
        QTest::addRow("受控串口%s", tag)
            << off << false << corrupt << entry_only(kTriggered) << (corrupt ? none : one) << 1;
        s = entry_only(kModbus);
        s.trigger = true;
        QTest::addRow("modbus%s", tag)
            << off << false << corrupt << s << (corrupt ? none : one) << 1;
        QTest::addRow("QXV协议%s", tag)
            << off << false << corrupt << entry_only(kQxv) << (corrupt ? none : one) << 1;
        QTest::addRow("一拖四自动%s", tag)
            << four << false << corrupt << entry_only(kFourAuto) << (corrupt ? none : all) << 4;
        QTest::addRow("一拖四受控%s", tag)
            << off << true << corrupt << entry_only(kFourTriggered) << (corrupt ? none : all) << 4;
    }
    // The user's layout against the sensor's own trigger: header AA 01, then the values.
    s = entry_only(kCustom);
    s.trigger = true;
    s.trigger_text = QStringLiteral("AA 01");
    s.count = 2;
    s.width = 16;
    s.index = 2;
    QTest::newRow("自定义协议, two 16-bit values")
        << off << false << false << s << QList<int>{1234, 1334, 0, 0} << 2;
    // The custom decoder tests no check value: a spoiled CRC still shows.
    QTest::newRow("自定义协议, spoiled CRC")
        << off << false << true << s << QList<int>{1234, 1334, 0, 0} << 2;
    s.count = 3;
    s.width = 8;
    QTest::newRow("自定义协议, three 8-bit values")
        << off << false << false << s << QList<int>{123, 133, 143, 0} << 3;
}

// The simulated sensor at 1234 mm (channel k at 1234 + 100 k) in every protocol family.
void TstDistancePage::readings_from_the_sensor() {
    QFETCH(int, auto_transmit);
    QFETCH(bool, four_channel);
    QFETCH(bool, corrupt);
    QFETCH(Setup, setup);
    QFETCH(QList<int>, expected);
    QFETCH(int, shown);
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.auto_transmit = static_cast<sim::AutoTransmit>(auto_transmit);
    config.four_channel = four_channel;
    config.custom_trigger = QByteArray::fromHex("AA01");
    config.custom_header = QByteArray::fromHex("AA01");
    config.custom_start = 2;
    config.custom_values = setup.count;
    config.custom_width = setup.width;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    if (corrupt) {
        sim::SimFaults faults;
        faults.corrupt_every = 1;
        sensor.set_faults(faults);
    }
    AppFixture app(on_ports({sensor.slave_path()}));
    QVERIFY(app.open_port(sensor.slave_path()));
    confirm(app, setup);
    QCOMPARE(shown_displays(app), shown);
    if (expected != QList<int>{0, 0, 0, 0}) {
        const bool shows = wait_until([&] { return values(app) == expected; }, kLineMs);
        QStringList seen;
        for (int v : values(app))
            seen << QString::number(v);
        QVERIFY2(shows, qPrintable(QStringLiteral("displays show ") + seen.join(' ')));
    } else if (config.auto_transmit != sim::AutoTransmit::Off) {
        // A sensor that sends on its own is framed by structure: a spoiled frame is no frame.
        // Its bytes show in the traffic log, it is not counted, and nothing reaches the
        // displays.
        QTextEdit* log = app.find<QTextEdit>(QStringLiteral("distanceLogView"));
        QVERIFY(log);
        QVERIFY(wait_until([&] { return log->document()->blockCount() >= 5; }, kLineMs));
        QTest::qWait(50);
        QCOMPARE(app.ctx().serial_link.rx_count.load(), 0);
        QCOMPARE(values(app), expected);
    } else {
        // Replies arrive and are counted, and nothing reaches the displays.
        QVERIFY(wait_until([&] { return app.ctx().serial_link.rx_count >= 5; }, kLineMs));
        QTest::qWait(50);
        QCOMPARE(values(app), expected);
    }
    QCOMPARE(shown_displays(app), shown);
    QVERIFY(app.ctx().serial_link.is_open());
}

// A sensor that sends a frame every 5 ms at 9600 baud (4.2 ms a frame) never leaves a 10 ms
// gap: every frame it sent is still counted, reaches the trend window and the displays.
// Each frame leaves the simulator in one write: a real line never pauses inside a frame, but
// a simulator thread that wakes late on a loaded machine would, and the link rightly gives
// up a frame cut by a pause as long as the gap.
void TstDistancePage::fast_sensor_every_frame_counted_and_shown() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.auto_transmit = sim::AutoTransmit::Distance;
    config.auto_period_ms = 5;
    config.paced_output = false;
    sim::SimPty sensor(config);
    sensor.set_silent(true);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture app(on_ports({sensor.slave_path()}));
    QVERIFY(app.open_port(sensor.slave_path()));
    confirm(app, entry_only(kAuto));
    QSignalSpy readings(app.ctx().page<DistancePage>(), &DistancePage::readingTaken);
    sensor.set_silent(false);
    QTest::qWait(2000);
    sensor.set_silent(true);
    const int sent = sensor.stats().replies;
    QVERIFY2(sent >= 100, qPrintable(QString::number(sent)));
    QVERIFY(wait_until([&] { return app.ctx().serial_link.rx_count >= sent; }, kLineMs));
    QTest::qWait(100);
    QCOMPARE(app.ctx().serial_link.rx_count.load(), sent);
    QVERIFY(wait_until([&] { return readings.count() >= sent; }, kLineMs));
    QCOMPARE(readings.count(), sent);
    QCOMPARE(values(app), (QList<int>{1234, 0, 0, 0}));
}

// Whatever arrives on the line in whichever protocol, nothing on screen changes, and the
// page goes on reading: a good frame afterwards shows.
void TstDistancePage::garbage_changes_nothing() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    QTextEdit* log = app.find<QTextEdit>(QStringLiteral("distanceLogView"));
    QVERIFY(log);
    std::uint32_t state = 77;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const QList<QByteArray> near_misses{
        QByteArray::fromHex("FF04D2"),                // distance frame cut short
        QByteArray::fromHex("FF04D2D6"),              // bad sum
        QByteArray::fromHex("FF006400C8012C0190EA"),  // four distances, bad sum
        QByteArray::fromHex("01030204D23AD8"),        // Modbus, bad CRC
        QByteArray::fromHex("02030204D2"),            // Modbus, cut short
        QByteArray::fromHex("55AA050104D2DB"),        // QXV for another address
        QByteArray::fromHex("55AA010104D2D8"),        // QXV, bad sum
    };
    for (int entry : {kAuto, kModbus, kQxv, kFourAuto}) {
        confirm(app, entry_only(entry));
        // Each burst is sent once the previous one has been handed over as a reply of its
        // own (its log entry is there), so a stalled machine cannot merge two bursts.
        auto burst = [&](const QByteArray& bytes) {
            const int before = log->toPlainText().count(QStringLiteral("RX:"));
            peer.write(bytes);
            return wait_until(
                [&] { return log->toPlainText().count(QStringLiteral("RX:")) > before; }, kLineMs);
        };
        for (const QByteArray& bytes : near_misses)
            QVERIFY2(burst(bytes), bytes.toHex().constData());
        for (int k = 0; k < 8; ++k) {
            QByteArray noise;
            const int n = int(next() % 24);
            for (int i = 0; i < n; ++i)
                noise.append(static_cast<char>(next() & 0xFF));
            if (noise.isEmpty())
                continue;
            QVERIFY2(burst(noise), noise.toHex().constData());
        }
        QTest::qWait(50);
        QCOMPARE(values(app), (QList<int>{0, 0, 0, 0}));
    }
    confirm(app, entry_only(kAuto));
    peer.write(QByteArray::fromHex("FF04D2D5"));
    QVERIFY(wait_until([&] { return display(app, 1)->intValue() == 1234; }, kLineMs));
    QVERIFY(app.ctx().serial_link.is_open());
}

// Nothing shows before the first reading (not a 0, which reads as a distance); a sensor that
// falls silent greys the displays after three cycles, the tooltip naming the time of the last
// reading, and its next reading clears the mark.
void TstDistancePage::displays_grey_when_the_sensor_falls_silent() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.paced_output = false;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture app(on_ports({sensor.slave_path()}));
    QLCDNumber* first = display(app, 1);
    first->resize(200, 60);
    // Inside its frame the display is one colour: no segment lit.
    const QImage blank = first->grab().toImage();
    const QRect inside = first->contentsRect().adjusted(1, 1, -1, -1);
    int lit = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            lit += blank.pixel(x, y) != blank.pixel(inside.topLeft()) ? 1 : 0;
    QCOMPARE(lit, 0);
    QCOMPARE(app.find<QLabel>(QStringLiteral("distanceUnitLabel1"))->text(), QStringLiteral("mm"));

    DistancePage& page = *app.ctx().page<DistancePage>();
    QVERIFY(app.open_port(sensor.slave_path()));
    confirm(app, entry_only(kTriggered));  // a trigger every 100 ms
    QVERIFY(wait_until([&] { return values(app).first() == 1234; }, kLineMs));
    QVERIFY(!page.displays_stale());
    QVERIFY(first->toolTip().isEmpty());
    const QColor live = first->palette().color(QPalette::WindowText);

    sensor.set_silent(true);
    QVERIFY(wait_until([&] { return page.displays_stale(); }, kLineMs));
    QVERIFY2(QRegularExpression(QStringLiteral("^自 \\d\\d:\\d\\d:\\d\\d 起无应答$"))
                 .match(first->toolTip())
                 .hasMatch(),
             qPrintable(first->toolTip()));
    QCOMPARE(first->palette().color(QPalette::Active, QPalette::WindowText),
             first->palette().color(QPalette::Disabled, QPalette::WindowText));
    QCOMPARE(first->intValue(), 1234);  // the last reading stays, greyed

    sensor.set_silent(false);
    QVERIFY(wait_until([&] { return !page.displays_stale(); }, kLineMs));
    QVERIFY(first->toolTip().isEmpty());
    QCOMPARE(first->palette().color(QPalette::WindowText), live);
}

QTEST_MAIN(TstDistancePage)
#include "tst_distance_page.moc"
