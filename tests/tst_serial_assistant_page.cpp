// The serial assistant page in the whole program, driven through its widgets over a
// pseudo-terminal: what the send button puts on the line, a refused hexadecimal text, timed
// sending that stops when the simulated sensor gives the expected answer, and the close button
// ending timed sending.
#include <QtTest>

#include "frames/frames.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

namespace {

AppFixture::Options on_ports(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    return o;
}

int count_tx(const QString& log) {
    return log.count(QStringLiteral("TX:"));
}

}  // namespace

class TestSerialAssistantPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void send_button_puts_the_message_on_the_line_data();
    void send_button_puts_the_message_on_the_line();
    void invalid_hex_is_refused_and_marked();
    void timed_sending_stops_on_the_simulators_answer();
    void close_button_ends_timed_sending();
};

void TestSerialAssistantPage::send_button_puts_the_message_on_the_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("check");  // empty: box unticked
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");  // the TX entry after its prefix
    QTest::newRow("text + ADD8") << "AB" << false << "ADD8" << QByteArray::fromHex("414283")
                                 << QStringLiteral("AB\u0083");
    QTest::newRow("hex + CRC") << "01 03 00 00 00 01" << true << "ModbusCRC16"
                               << QByteArray::fromHex("010300000001840a")
                               << QStringLiteral("01 03 00 00 00 01 84 0A ");
    QTest::newRow("Chinese text") << QStringLiteral("中") << false << QString()
                                  << QByteArray::fromHex("d6d0") << QStringLiteral("中");
}

void TestSerialAssistantPage::send_button_puts_the_message_on_the_line() {
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, check);
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    ui.checkBox_3->setChecked(hex);  // the log shows what was typed
    ui.checkBox_4->setChecked(hex);
    ui.checkBox_25->setChecked(!check.isEmpty());
    if (!check.isEmpty())
        ui.comboBox_5->setCurrentText(check);
    ui.textEdit_4->setPlainText(text);
    QTest::mouseClick(ui.pushButton_5, Qt::LeftButton);
    QVERIFY(wait_until([&] { return peer.received().size() >= line.size(); }));
    QTest::qWait(50);
    QCOMPARE(peer.received().toHex(' '), line.toHex(' '));
    QVERIFY(wait_until([&] { return ui.textEdit_3->toPlainText().contains("TX:"); }));
    if (!hex && !check.isEmpty())
        logged.chop(1);  // a lone ADD8 byte 0x83 does not decode as GB18030 and is skipped
    QCOMPARE(ui.textEdit_3->toPlainText(),
             QStringLiteral("[000.00.00.000] TX: ") + logged + QLatin1Char('\n'));
}

void TestSerialAssistantPage::invalid_hex_is_refused_and_marked() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    ui.checkBox_4->setChecked(true);
    ui.textEdit_4->setPlainText(QStringLiteral("01 0G 02"));
    QVERIFY(!ui.textEdit_4->styleSheet().isEmpty());  // framed in red
    QVERIFY(app.console_has(QStringLiteral("请输入16进制值")));
    const int lines_before = app.console().count(QStringLiteral("请输入16进制值"));
    QTest::mouseClick(ui.pushButton_5, Qt::LeftButton);
    QCOMPARE(app.console().count(QStringLiteral("请输入16进制值")), lines_before + 1);
    QTest::qWait(200);
    QVERIFY(peer.received().isEmpty());
    QCOMPARE(ui.textEdit_3->toPlainText(), QString());
    // Fixed text: the mark goes and the message is sent.
    ui.textEdit_4->setPlainText(QStringLiteral("01 0F 02"));
    QVERIFY(ui.textEdit_4->styleSheet().isEmpty());
    QTest::mouseClick(ui.pushButton_5, Qt::LeftButton);
    QVERIFY(wait_until([&] { return peer.received() == QByteArray::fromHex("010f02"); }));
}

void TestSerialAssistantPage::timed_sending_stops_on_the_simulators_answer() {
    sim::SimConfig config;  // Modbus slave 1; register 0x0200 holds its address, 1
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture app(on_ports({sensor.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(3);
    ui.checkBox_3->setChecked(true);  // HEX显示: the expected reply is hexadecimal
    ui.checkBox_4->setChecked(true);
    ui.checkBox_25->setChecked(true);
    ui.comboBox_5->setCurrentText(QStringLiteral("ModbusCRC16"));
    ui.textEdit_4->setPlainText(QStringLiteral("01 03 02 00 00 01"));
    ui.lineEdit_4->setText(QStringLiteral("200"));
    ui.checkBox_29->setChecked(true);
    // First an answer that never comes: sending goes on.
    ui.lineEdit_27->setText(QStringLiteral("01 03 02 00 02"));
    ui.checkBox_5->setChecked(true);
    QVERIFY(wait_until([&] { return count_tx(ui.textEdit_3->toPlainText()) >= 3; }, 10000));
    QVERIFY(ui.checkBox_5->isChecked());
    // Now the answer the sensor gives: 01 03 02 00 01 and its CRC 79 84.
    ui.lineEdit_27->setText(QStringLiteral("01 03 02 00 01 79 84"));
    QVERIFY(wait_until([&] { return !ui.checkBox_5->isChecked(); }, 10000));
    QCOMPARE(app.ctx().send_enabled.load(), 0);
    QTest::qWait(300);  // let the last answer arrive
    const int sent = count_tx(ui.textEdit_3->toPlainText());
    QTest::qWait(600);  // three periods: nothing more goes out
    QCOMPARE(count_tx(ui.textEdit_3->toPlainText()), sent);
    QVERIFY(ui.textEdit_3->toPlainText().contains(QStringLiteral("RX: 01 03 02 00 01 79 84 ")));
    QVERIFY(ui.textEdit_3->toPlainText().contains(QStringLiteral("TX: 01 03 02 00 00 01 85 B2 ")));
}

void TestSerialAssistantPage::close_button_ends_timed_sending() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    ui.textEdit_4->setPlainText(QStringLiteral("x"));
    ui.lineEdit_4->setText(QStringLiteral("50"));
    ui.checkBox_5->setChecked(true);
    QVERIFY(wait_until([&] { return peer.received().size() >= 3; }));
    QVERIFY(app.close_port());
    QVERIFY(!ui.checkBox_5->isChecked());
    QCOMPARE(app.ctx().send_enabled.load(), 0);
    // Opening again does not restart it.
    peer.clear_received();
    QVERIFY(app.open_port(peer.slave_path()));
    QTest::qWait(300);
    QVERIFY(peer.received().isEmpty());
}

QTEST_MAIN(TestSerialAssistantPage)
#include "tst_serial_assistant_page.moc"
