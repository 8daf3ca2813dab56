// The window's sensor search against simulated sensors on pseudo-terminals, driven through
// its controls by object name: rows appear as found, stop, the port left as it was, "use"
// filling the top bar and the page, both languages, the choices in config.ini.
#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include "app/port_box.h"
#include "app/shell.h"
#include "pages/distance/distance_machine.h"
#include "pages/texts.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

void tick_only(QListWidget* list, const QStringList& texts) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(texts.contains(list->item(i)->text()) ? Qt::Checked
                                                                           : Qt::Unchecked);
}

struct SearchControls {
    QDialog* dialog;
    QListWidget* ports;
    QListWidget* speeds;
    QCheckBox* scan;
    QLineEdit* range;
    QSpinBox* timeout;
    QPushButton* search;
    QPushButton* stop;
    QPushButton* use;
    QTableWidget* table;
    QProgressBar* progress;
    QLabel* status;
};

SearchControls open_search(AppFixture& app) {
    app.find<QPushButton>(QStringLiteral("findSensorButton"))->click();
    SearchControls c{app.find<QDialog>(QStringLiteral("SearchDialog")),
                     app.find<QListWidget>(QStringLiteral("portList")),
                     app.find<QListWidget>(QStringLiteral("speedList")),
                     app.find<QCheckBox>(QStringLiteral("addressScanBox")),
                     app.find<QLineEdit>(QStringLiteral("addressRangeEdit")),
                     app.find<QSpinBox>(QStringLiteral("timeoutBox")),
                     app.find<QPushButton>(QStringLiteral("searchButton")),
                     app.find<QPushButton>(QStringLiteral("stopButton")),
                     app.find<QPushButton>(QStringLiteral("useButton")),
                     app.find<QTableWidget>(QStringLiteral("resultTable")),
                     app.find<QProgressBar>(QStringLiteral("searchProgressBar")),
                     app.find<QLabel>(QStringLiteral("searchStatusLabel"))};
    return c;
}

AppFixture::Options with_port(const QString& port) {
    AppFixture::Options o;
    o.ports = QStringList{port};
    return o;
}

bool idle(const SearchControls& c) {
    return c.search->isEnabled() && !c.stop->isEnabled();
}

}  // namespace

class TestSearchDialog : public QObject {
    Q_OBJECT
  private slots:
    void finds_and_uses_a_modbus_sensor();
    void a_used_sensor_goes_to_the_page_that_speaks_it_data();
    void a_used_sensor_goes_to_the_page_that_speaks_it();
    void stop_in_the_middle_keeps_the_open_port();
    void silent_line_says_so_in_both_languages();
    void one_row_for_a_sensor_that_answers_everything();
};

// Two sensors on one line at 19200, found with the port closed: two rows, one per sensor with
// both its addresses, the port closed again afterwards, and "use" on the sensor at Modbus 17
// puts the port and 19200 in the top bar and 17 in the Modbus page, which comes on screen. The
// choices are remembered.
void TestSearchDialog::finds_and_uses_a_modbus_sensor() {
    sim::SimConfig config;
    config.baud = 19200;
    config.bus_sensors = {{17, 17}};
    sim::SimPty sensor(config);
    QVERIFY(sensor.start());
    const QString port = sensor.slave_path();
    AppFixture app(with_port(port));
    const QTabWidget* tabs = app.find<QTabWidget>(QStringLiteral("pageTabs"));
    const QPoint open_button_at =
        app.find<QPushButton>(QStringLiteral("openPortButton"))->geometry().topLeft();

    SearchControls c = open_search(app);
    QVERIFY(c.dialog && c.dialog->isVisible());
    QCOMPARE(c.ports->count(), 1);
    tick_only(c.ports, {port});
    tick_only(c.speeds, {QStringLiteral("9600"), QStringLiteral("19200")});
    c.range->setText(QStringLiteral("1-20"));
    c.timeout->setValue(60);
    c.search->click();
    QVERIFY(c.stop->isEnabled());
    QVERIFY(wait_until([&] { return idle(c); }, 60000));
    QCOMPARE(c.progress->value(), c.progress->maximum());

    int row17 = -1;
    QStringList addresses;
    for (int r = 0; r < c.table->rowCount(); ++r) {
        QCOMPARE(c.table->item(r, 0)->text(), port);
        QCOMPARE(c.table->item(r, 1)->text(), QStringLiteral("19200"));
        const QString address = c.table->item(r, 4)->text();
        addresses << address;
        if (address.startsWith(QLatin1String("Modbus 17")))
            row17 = r;
    }
    QCOMPARE(addresses, QStringList({"Modbus 1, QXV 1", "Modbus 17, QXV 17"}));
    QVERIFY(c.status->text().contains(QString::number(c.table->rowCount())));
    // Closed before, closed after: the shell still says so, and another program can open it.
    QVERIFY(!app.ctx().serial_link.is_open());
    QCOMPARE(app.ui().openPortButton->text(),
             texts::text_for(QStringLiteral("打开串口"), texts::kChinese));

    c.table->selectRow(row17);
    QVERIFY(c.use->isEnabled());
    c.use->click();
    QVERIFY(!c.dialog->isVisible());
    QCOMPARE(port_box::selected_name(*app.ui().portBox), port);
    QCOMPARE(app.ui().baudRateBox->currentText(), QStringLiteral("19200"));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->text(), QStringLiteral("17"));
    // The search button took none of the top bar's places.
    QCOMPARE(app.find<QPushButton>(QStringLiteral("openPortButton"))->geometry().topLeft(),
             open_button_at);

    app.ui().close();  // saves config.ini
    QSettings ini(app.dir() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("search_speeds")).toString(), QStringLiteral("9600,19200"));
    QCOMPARE(ini.value(QStringLiteral("search_addresses")).toString(), QStringLiteral("1-20"));
    QCOMPARE(ini.value(QStringLiteral("search_timeout_ms")).toString(), QStringLiteral("60"));
    QCOMPARE(ini.value(QStringLiteral("search_ports")).toString(), port);
}

// "Use" offers the row to the pages in their order: the Modbus page takes a Modbus sensor whose
// address is known, the distance page any protocol it speaks (the Modbus monitor for one that
// answered the broadcast), the waveform page a sensor that only gave its information, the
// upgrade page one whose bootloader answered. The page that takes it comes on screen; a row
// no page takes leaves the page on screen.
void TestSearchDialog::a_used_sensor_goes_to_the_page_that_speaks_it_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("modbus_address");
    QTest::addColumn<int>("qxv_address");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("address");  // in the page's address box; empty: not checked
    QTest::newRow("modbus at an address") << QStringList{"modbus"} << 17 << -1 << 1 << "17";
    QTest::newRow("modbus by the broadcast") << QStringList{"modbus"} << -1 << -1 << 0 << "";
    QTest::newRow("qxv") << QStringList{"qxv"} << -1 << 7 << 0 << "7";
    QTest::newRow("trigger and information")
        << QStringList{"triggered", "information"} << -1 << -1 << 0 << "";
    QTest::newRow("information") << QStringList{"information"} << -1 << -1 << 5 << "";
    QTest::newRow("bootloader") << QStringList{"bootloader"} << -1 << -1 << 4 << "";
    QTest::newRow("information and bootloader")
        << QStringList{"information", "bootloader"} << -1 << -1 << 5 << "";
    QTest::newRow("nothing") << QStringList{} << -1 << -1 << 2 << "";
}

void TestSearchDialog::a_used_sensor_goes_to_the_page_that_speaks_it() {
    QFETCH(QStringList, answers);
    QFETCH(int, modbus_address);
    QFETCH(int, qxv_address);
    QFETCH(int, tab);
    QFETCH(QString, address);
    const QString port = QStringLiteral("/dev/ttyFOUND0");
    AppFixture app(with_port(port));
    app.go_to_page(2);
    SearchRow row;
    row.port = port;
    row.baud = 19200;
    for (const QString& name : answers)
        for (SearchAnswer a :
             {SearchAnswer::SelfSending, SearchAnswer::SelfSendingFour, SearchAnswer::Distance,
              SearchAnswer::FourDistance, SearchAnswer::Modbus, SearchAnswer::Qxv,
              SearchAnswer::Information, SearchAnswer::Bootloader})
            if (answer_name(a) == name)
                row.answers.push_back(a);
    QCOMPARE(int(row.answers.size()), answers.size());
    row.modbus_address = modbus_address;
    row.qxv_address = qxv_address;
    use_search_row(app.ctx(), row);

    QCOMPARE(port_box::selected_name(*app.ui().portBox), port);
    QCOMPARE(app.ui().baudRateBox->currentText(), QStringLiteral("19200"));
    QCOMPARE(app.ui().pageTabs->currentIndex(), tab);
    if (tab == 1)
        QCOMPARE(app.find<QLineEdit>(QStringLiteral("slaveAddressEdit"))->text(), address);
    if (tab == 0) {
        const DistanceMode mode = *distance_protocols::mode_named(row.protocol());
        QCOMPARE(app.find<QComboBox>(QStringLiteral("protocolBox"))->currentIndex(),
                 distance_protocols::entry_of_mode(mode));
        if (!address.isEmpty())
            QCOMPARE(app.find<QLineEdit>(QStringLiteral("protocolAddressEdit"))->text(), address);
    }
}

// With the port open at 9600 the open port is searched; stopping in the middle of the address
// scan ends the search at once and the port is open again at 9600.
void TestSearchDialog::stop_in_the_middle_keeps_the_open_port() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    sim::SimPty sensor(config);
    QVERIFY(sensor.start());
    const QString port = sensor.slave_path();
    AppFixture app(with_port(port));
    QVERIFY(app.open_port(port, QStringLiteral("9600")));

    SearchControls c = open_search(app);
    QCOMPARE(c.ports->count(), 1);
    QCOMPARE(c.ports->item(0)->text(), port);
    tick_only(c.speeds, {QStringLiteral("9600")});
    c.range->setText(QStringLiteral("1-247"));
    c.search->click();
    QVERIFY(wait_until([&] { return c.table->rowCount() == 1 && c.progress->value() > 20; },
                       30000));  // scanning now
    c.stop->click();
    QVERIFY(wait_until([&] { return idle(c); }, 5000));
    QVERIFY2(
        c.progress->value() < c.progress->maximum(),
        qPrintable(QStringLiteral("%1 of %2").arg(c.progress->value()).arg(c.progress->maximum())));
    QVERIFY(app.ctx().serial_link.is_open());
    QCOMPARE(app.ctx().serial_link.open_baud_rate(), 9600);
    QCOMPARE(app.ui().openPortButton->text(),
             texts::text_for(QStringLiteral("关闭串口"), texts::kChinese));
    c.dialog->close();
    QVERIFY(app.ctx().search_client == nullptr);  // the engine serves the page again
}

// A silent line: nothing found, and the dialog says so in the language of the window.
void TestSearchDialog::silent_line_says_so_in_both_languages() {
    sim::SimPty sensor;
    QVERIFY(sensor.start());
    sensor.set_silent(true);
    const QString port = sensor.slave_path();
    AppFixture app(with_port(port));
    SearchControls c = open_search(app);
    tick_only(c.ports, {port});
    tick_only(c.speeds, {QStringLiteral("9600")});
    c.search->click();
    QVERIFY(wait_until([&] { return idle(c); }, 30000));
    QCOMPARE(c.table->rowCount(), 0);
    QVERIFY2(c.status->text().startsWith(QStringLiteral("未找到传感器")),
             qPrintable(c.status->text()));
    QCOMPARE(c.dialog->windowTitle(), QStringLiteral("搜索传感器"));
    c.dialog->close();
    app.ui().englishRadio->click();
    QCOMPARE(app.ui().findSensorButton->text(), QStringLiteral("Find Sensor"));
    QCOMPARE(c.dialog->windowTitle(), QStringLiteral("Find Sensor"));
    QCOMPARE(c.search->text(), QStringLiteral("Search"));
    QVERIFY2(c.status->text().startsWith(QStringLiteral("No sensor found")),
             qPrintable(c.status->text()));
    QCOMPARE(c.table->horizontalHeaderItem(8)->text(), QStringLiteral("Reading (mm)"));
}

// A sensor that answers every question and both scans at address 1, reached by a long path (a
// /dev/serial/by-id name): one row with every protocol and both addresses. The dialog is wide
// enough for its columns in both languages; the path is elided in the middle and whole in its
// tooltip.
void TestSearchDialog::one_row_for_a_sensor_that_answers_everything() {
    sim::SimConfig config;
    config.fixed_distance = 1500;
    sim::SimPty sensor(config);
    QVERIFY(sensor.start());
    QTemporaryDir dir;
    const QString port =
        dir.path() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-serial-adapter");
    QVERIFY(QFile::link(sensor.slave_path(), port));
    AppFixture app(with_port(port));
    SearchControls c = open_search(app);
    tick_only(c.ports, {port});
    tick_only(c.speeds, {QStringLiteral("9600")});
    c.range->setText(QStringLiteral("1-4"));
    c.timeout->setValue(100);  // every answer counts here, on a loaded machine too
    c.search->click();
    QVERIFY(wait_until([&] { return idle(c); }, 30000));
    QCOMPARE(c.table->rowCount(), 1);
    QCOMPARE(c.table->item(0, 3)->text(),
             QStringLiteral("受控串口, modbus监控, QXV协议, 信息应答, 引导程序"));
    QCOMPARE(c.table->item(0, 4)->text(), QStringLiteral("Modbus 1, QXV 1"));
    QVERIFY2(c.status->text().contains(QStringLiteral("找到 1 个")), qPrintable(c.status->text()));
    QCOMPARE(c.table->item(0, 0)->text(), port);
    QCOMPARE(c.table->item(0, 0)->toolTip(), port);
    QCOMPARE(c.table->textElideMode(), Qt::ElideMiddle);
    // Every column shows whole, or the dialog takes nine tenths of the screen (the offscreen
    // test screen is 800 pixels wide; a technician's is wider).
    const auto fits = [&c] {
        QApplication::processEvents();
        return c.table->horizontalHeader()->length() <= c.table->viewport()->width() ||
               c.dialog->width() >= c.dialog->screen()->availableGeometry().width() * 9 / 10;
    };
    // The path is wider than its column, which the other columns leave room for.
    QVERIFY(c.table->fontMetrics().horizontalAdvance(port) > c.table->columnWidth(0));
    QVERIFY2(fits(), qPrintable(QStringLiteral("%1 > %2, the dialog %3 wide")
                                    .arg(c.table->horizontalHeader()->length())
                                    .arg(c.table->viewport()->width())
                                    .arg(c.dialog->width())));
    c.dialog->close();
    app.ui().englishRadio->click();
    app.find<QPushButton>(QStringLiteral("findSensorButton"))->click();
    QCOMPARE(c.table->item(0, 3)->text(),
             QStringLiteral("Uart Ctrl, modbus, QXV Protocol, information, bootloader"));
    QVERIFY(fits());
    c.dialog->close();
}

QTEST_MAIN(TestSearchDialog)
#include "tst_search_dialog.moc"
