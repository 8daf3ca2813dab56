// The main window as a whole: its start-up state, dialog centring, the serial-settings
// dialog, and a clean teardown.
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include "app/shell.h"
#include "support/app_fixture.h"

namespace {
// Messages that only say what the offscreen platform lacks; everything else Qt warns about
// during a run is a fault.
QStringList* g_warnings = nullptr;
// Message handler that is installed only during the close test. Debug and info messages are
// dropped, and whatever is left after the two exceptions below goes to the list behind g_warnings.
// That pointer is null outside the close test, hence the check before appending.
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // Matched as substrings anywhere in the text, so the rest of the message may vary.
    if (msg.contains(QStringLiteral("propagateSizeHints")) ||
        msg.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        return;
    if (g_warnings)
        g_warnings->append(msg);
}
}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this once, before the first test function. Q_INIT_RESOURCE forces registration
    // of the compiled-in resources, which a linker can otherwise drop when they sit in a static
    // library.
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void start_up_state();
    // Qt Test pairs this with the slot of the same name without `_data` and runs that slot once
    // per row.
    void dialogs_open_centred_over_the_window_data();
    void dialogs_open_centred_over_the_window();
    void serial_settings_cancel_keeps_choices();
    void warning_dialog_text_is_fixed();
    void close_writes_through_hook_and_tears_down_quietly();
};

void TestMainWindow::start_up_state() {
    AppFixture app;
    WindowControls& ui = app.ui();
    QCOMPARE(ui.windowTitle(), QStringLiteral("Velkor超声波传感器调试助手 V1.0.3.4 64bit"));
    QCOMPARE(ui.pageTabs->currentIndex(), 4);
    // The window keeps its own tab number beside the tab widget's index, and both must start out
    // equal.
    QCOMPARE(ui.current_tab.get(), 4);
    QCOMPARE(ui.baudRateBox->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui.txCounterLabel->text(), QStringLiteral("TX: 0"));
    QCOMPARE(ui.rxCounterLabel->text(), QStringLiteral("RX: 0"));
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("打开串口"));
    // A hidden tab keeps its index, so hiding one does not renumber the others.
    QVERIFY(!ui.pageTabs->isTabVisible(6));
    QVERIFY(ui.pageTabs->isTabVisible(5));
    QCOMPARE(ui.size(), QSize(781, 735));
    QVERIFY(!ui.windowIcon().isNull());
    QCOMPARE(ui.windowIcon().availableSizes().size(), 4);
    // Construction: page 0 shows one readout, the limits, the plot.
    for (const char* name : {"distanceDisplay2", "distanceDisplay3", "distanceDisplay4"})
        QVERIFY(app.find<QLCDNumber>(QString::fromLatin1(name))->isHidden());
    QVERIFY(app.find<QTableWidget>(QStringLiteral("registerTable"))->editTriggers() ==
            QAbstractItemView::NoEditTriggers);
    QVERIFY(app.find<QLineEdit>("firmwarePathEdit")->isReadOnly());
    QVERIFY(app.find<QRadioButton>(QStringLiteral("smartModeRadio"))->isChecked());
    QVERIFY(!app.find<QSlider>(QStringLiteral("windowPositionSlider"))->isEnabled());
    QCOMPARE(app.find<QSpinBox>("dividerBox")->value(), 16);
    QCOMPARE(app.find<QLabel>("dividerFrequencyLabel")->text(), QStringLiteral("3.00M"));
    QVERIFY(app.find<QRadioButton>("autoFrequencyRadio")->isChecked());
    QVERIFY(app.find<QGroupBox>(QStringLiteral("plotGroup"))
                ->findChild<QWidget*>(QStringLiteral("wave_canvas")));
    // validate() takes both arguments by non-const reference, so they have to be variables, and
    // the text is set anew before each call.
    int pos = 0;
    QString input = QStringLiteral("-1");
    QCOMPARE(
        app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->validator()->validate(input, pos),
        QValidator::Invalid);
    // Invalid is demanded rather than Intermediate, because a line edit lets Intermediate text be
    // typed and refuses Invalid text.
    input = QStringLiteral("655360");
    QCOMPARE(
        app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->validator()->validate(input, pos),
        QValidator::Invalid);
    input = QStringLiteral("255");
    const QValidator* address =
        app.find<QLineEdit>(QStringLiteral("moduleAddressEdit"))->validator();
    QCOMPARE(address->validate(input, pos), QValidator::Acceptable);
    // The layout's port entries come from the enumeration.
    QCOMPARE(ui.portBox->count(), 0);
}

void TestMainWindow::dialogs_open_centred_over_the_window_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("serial settings") << "comset";
    QTest::newRow("warning") << "warning";
    QTest::newRow("protocol dialog") << "protocol_dialog";
}

void TestMainWindow::dialogs_open_centred_over_the_window() {
    QFETCH(QString, which);
    AppFixture app;
    WindowControls& ui = app.ui();
    ui.show();
    // Moving away from the initial position shows that the centring uses where the window is now,
    // not where it started.
    ui.move(120, 40);  // the user moved the window
    QPoint at;
    QSize size;
    // Registered before the dialog is triggered, because the triggering call returns only once the
    // modal dialog is finished. Position and size are copied while the dialog is still up.
    auto seen = answer_next_modal([&](QWidget* w) {
        at = w->pos();
        size = w->size();
    });
    if (which == QLatin1String("comset"))
        QTest::mouseClick(ui.moreSettingsButton, Qt::LeftButton);
    else if (which == QLatin1String("warning"))
        app.ctx().port_warning.show_cannot_open();
    else
        QTest::mouseClick(app.find<QPushButton>(QStringLiteral("protocolSettingsButton")),
                          Qt::LeftButton);
    // Checked first, since without a dialog `at` and `size` would still hold their defaults and
    // the comparisons would mean nothing.
    QVERIFY(*seen);
    // Half the spare width is added to the window's left edge, in integer arithmetic. With the
    // window at x 120 and 781 wide, a dialog 301 wide gives 120 + 480 / 2 = 360.
    QCOMPARE(at.x(), ui.x() + (ui.width() - size.width()) / 2);
    QCOMPARE(at.y(), ui.y() + (ui.height() - size.height()) / 2);
}

// Cancel closes the dialog without restoring the boxes, so edits made before it stay in force.
void TestMainWindow::serial_settings_cancel_keeps_choices() {
    AppFixture app;
    auto seen = answer_next_modal([&](QWidget*) {
        app.find<QComboBox>(QStringLiteral("dataBitsBox"))->setCurrentText(QStringLiteral("7"));
        app.find<QComboBox>(QStringLiteral("parityBox"))->setCurrentText(QStringLiteral("Odd"));
        app.find<QDialogButtonBox>(QStringLiteral("serialSettingsButtonBox"))
            ->button(QDialogButtonBox::Cancel)
            ->click();
    });
    QTest::mouseClick(app.ui().moreSettingsButton, Qt::LeftButton);
    QVERIFY(*seen);
    QCOMPARE(app.find<QComboBox>(QStringLiteral("dataBitsBox"))->currentText(),
             QStringLiteral("7"));
    QCOMPARE(app.find<QComboBox>(QStringLiteral("parityBox"))->currentText(),
             QStringLiteral("Odd"));
    // The dialog's one value is what the boxes show.
    const SerialSettings chosen = app.ctx().serial_settings.settings();
    QCOMPARE(chosen.data_bits, QSerialPort::Data7);
    QCOMPARE(chosen.parity, QSerialPort::OddParity);
    // The test never touches the stop bits, so this is still the default.
    QCOMPARE(chosen.stop_bits, QSerialPort::OneStop);
}

void TestMainWindow::warning_dialog_text_is_fixed() {
    AppFixture app;
    PortWarningDialog& d = app.ctx().port_warning;
    QCOMPARE(d.windowTitle(), QStringLiteral("异常"));
    auto seen = answer_next_modal([&](QWidget*) {
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("warningOkButton")),
                          Qt::LeftButton);
    });
    d.show_name_missing();
    QVERIFY(*seen);
    // The label keeps its text after the dialog closes, so it can be read here.
    QCOMPARE(d.findChild<QLabel*>(QStringLiteral("warningLabel"))->text(),
             QStringLiteral("请填写保存名称"));
}

void TestMainWindow::close_writes_through_hook_and_tears_down_quietly() {
    QStringList warnings;
    g_warnings = &warnings;
    // The list is in place before the handler goes in, so no message is lost. The inner block
    // destroys the fixture while the handler is still active, which makes warnings from teardown
    // count too.
    QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        AppFixture app;
        int closes = 0;
        app.ui().on_close = [&] { ++closes; };
        app.ui().show();
        // close() returns true only if the window accepted the close event. The hook must have run
        // exactly once by then.
        QVERIFY(app.ui().close());
        QCOMPARE(closes, 1);
    }
    // The previous handler comes back before the pointer is cleared and before `warnings` goes out
    // of scope.
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
