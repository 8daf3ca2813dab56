// The main window as a whole: its start-up state, dialog centring, the serial-settings
// dialog, and a clean teardown.
#include <QLabel>
#include <QtTest>

#include "app/shell.h"
#include "support/app_fixture.h"

namespace {
// Messages that only say what the offscreen platform lacks; everything else Qt warns about
// during a run is a fault.
QStringList* g_warnings = nullptr;
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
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
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void start_up_state();
    void dialogs_open_centred_over_the_window_data();
    void dialogs_open_centred_over_the_window();
    void serial_settings_cancel_keeps_choices();
    void warning_dialog_text_is_fixed();
    void close_writes_through_hook_and_tears_down_quietly();
};

void TestMainWindow::start_up_state() {
    AppFixture app;
    MainUi& ui = app.ui();
    QCOMPARE(ui.windowTitle(), QStringLiteral("Velkor超声波传感器调试助手 V1.0.3.4 64bit"));
    QCOMPARE(ui.tabWidget->currentIndex(), 4);
    QCOMPARE(ui.select_tab.load(), 4);
    QCOMPARE(ui.comboBox_2->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui.label_14->text(), QStringLiteral("TX: 0"));
    QCOMPARE(ui.label_15->text(), QStringLiteral("RX: 0"));
    QCOMPARE(ui.pushButton->text(), QStringLiteral("打开串口"));
    QVERIFY(!ui.tabWidget->isTabVisible(6));
    QVERIFY(ui.tabWidget->isTabVisible(5));
    QCOMPARE(ui.size(), QSize(781, 735));
    QVERIFY(!ui.windowIcon().isNull());
    QCOMPARE(ui.windowIcon().availableSizes().size(), 4);
    // Construction: page 0 shows one readout, the limits, the plot.
    QVERIFY(ui.lcdNumber_2->isHidden() && ui.lcdNumber_3->isHidden() && ui.lcdNumber_4->isHidden());
    QVERIFY(ui.tableWidget->editTriggers() == QAbstractItemView::NoEditTriggers);
    QVERIFY(ui.lineEdit_24->isReadOnly());
    QVERIFY(ui.radioButton_2->isChecked());
    QVERIFY(!ui.horizontalSlider_2->isEnabled());
    QCOMPARE(ui.spinBox->value(), 16);
    QCOMPARE(ui.label_46->text(), QStringLiteral("3.00M"));
    QVERIFY(ui.radioButton_7->isChecked());
    QVERIFY(ui.groupBox_11->findChild<QWidget*>(QStringLiteral("wave_canvas")));
    int pos = 0;
    QString input = QStringLiteral("-1");
    QCOMPARE(ui.lineEdit->validator()->validate(input, pos), QValidator::Invalid);
    input = QStringLiteral("655360");
    QCOMPARE(ui.lineEdit_2->validator()->validate(input, pos), QValidator::Invalid);
    input = QStringLiteral("255");
    QCOMPARE(ui.lineEdit_37->validator()->validate(input, pos), QValidator::Acceptable);
    // The layout's port entries come from the enumeration.
    QCOMPARE(ui.comboBox->count(), 0);
}

void TestMainWindow::dialogs_open_centred_over_the_window_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("serial settings") << "comset";
    QTest::newRow("warning") << "warning";
    QTest::newRow("protocol dialog") << "tab0set";
}

void TestMainWindow::dialogs_open_centred_over_the_window() {
    QFETCH(QString, which);
    AppFixture app;
    MainUi& ui = app.ui();
    ui.show();
    ui.move(120, 40);  // the user moved the window
    QPoint at;
    QSize size;
    auto seen = answer_next_modal([&](QWidget* w) {
        at = w->pos();
        size = w->size();
    });
    if (which == QLatin1String("comset"))
        QTest::mouseClick(ui.pushButton_36, Qt::LeftButton);
    else if (which == QLatin1String("warning"))
        app.ctx().w_dialog.com_dialog_show();
    else
        QTest::mouseClick(ui.pushButton_2, Qt::LeftButton);
    QVERIFY(*seen);
    QCOMPARE(at.x(), ui.x() + (ui.width() - size.width()) / 2);
    QCOMPARE(at.y(), ui.y() + (ui.height() - size.height()) / 2);
}

void TestMainWindow::serial_settings_cancel_keeps_choices() {
    AppFixture app;
    auto seen = answer_next_modal([&](QWidget*) {
        app.ctx().comset.comboBox->setCurrentText(QStringLiteral("7"));
        app.ctx().comset.comboBox_3->setCurrentText(QStringLiteral("Odd"));
        app.ctx().comset.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    QTest::mouseClick(app.ui().pushButton_36, Qt::LeftButton);
    QVERIFY(*seen);
    QCOMPARE(app.ctx().comset.comboBox->currentText(), QStringLiteral("7"));
    QCOMPARE(app.ctx().comset.comboBox_3->currentText(), QStringLiteral("Odd"));
    // The captured fields keep the start-up values for reopening.
    QCOMPARE(app.ctx().comset.com_data_bit, 8);
    QCOMPARE(app.ctx().comset.com_parity, QStringLiteral("None"));
    QCOMPARE(app.ctx().comset.com_stop_bit, 1.0);
}

void TestMainWindow::warning_dialog_text_is_fixed() {
    AppFixture app;
    ComDialog& d = app.ctx().w_dialog;
    QCOMPARE(d.windowTitle(), QStringLiteral("异常"));
    auto seen =
        answer_next_modal([&](QWidget*) { QTest::mouseClick(d.pushButton, Qt::LeftButton); });
    d.file_name_dialog_show();
    QVERIFY(*seen);
    QCOMPARE(d.label->text(), QStringLiteral("请填写保存名称"));
}

void TestMainWindow::close_writes_through_hook_and_tears_down_quietly() {
    QStringList warnings;
    g_warnings = &warnings;
    QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        AppFixture app;
        int closes = 0;
        app.ui().on_close = [&] { ++closes; };
        app.ui().show();
        QVERIFY(app.ui().close());
        QCOMPARE(closes, 1);
    }
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
