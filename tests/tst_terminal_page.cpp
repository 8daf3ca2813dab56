// The serial terminal page in the whole program, driven through its widgets over a
// pseudo-terminal: what the send button puts on the line, a refused hexadecimal text, timed
// sending that stops when the simulated sensor gives the expected answer, and the close button
// ending timed sending.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "frames/frames.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

namespace {

// Only the port list is set here; every other option keeps the default that AppFixture::Options
// gives it.
AppFixture::Options on_ports(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    return o;
}

// Counts the marker anywhere in the log, so a sent text that itself held "TX:" would be counted
// too. The timed test is free of this because its log shows hexadecimal digits.
int count_tx(const QString& log) {
    return log.count(QStringLiteral("TX:"));
}

// The page's controls, found by object name.
struct Controls {
    // The lookups run once, so the fixture must exist before this is built and must outlive it.
    explicit Controls(const AppFixture& app)
        : log(app.find<QTextEdit>(QStringLiteral("terminalLogView"))),
          hex_display(app.find<QCheckBox>(QStringLiteral("hexDisplayBox"))),
          stop_on_reply(app.find<QCheckBox>(QStringLiteral("stopOnReplyBox"))),
          expected(app.find<QLineEdit>(QStringLiteral("expectedReplyEdit"))),
          send_box(app.find<QTextEdit>(QStringLiteral("sendEdit"))),
          send(app.find<QPushButton>(QStringLiteral("sendButton"))),
          hex_send(app.find<QCheckBox>(QStringLiteral("hexSendBox"))),
          timed(app.find<QCheckBox>(QStringLiteral("timedSendBox"))),
          period(app.find<QLineEdit>(QStringLiteral("sendPeriodEdit"))),
          add_check(app.find<QCheckBox>(QStringLiteral("appendChecksumBox"))),
          check_kind(app.find<QComboBox>(QStringLiteral("checksumKindBox"))) {}
    // Each test checks this before it uses a control, so a control that was not found fails the
    // test instead of being dereferenced as null.
    bool found() const {
        return log && hex_display && stop_on_reply && expected && send_box && send && hex_send &&
               timed && period && add_check && check_kind;
    }

    // Borrowed pointers, never deleted here. Members are initialised in the order declared, so
    // keep this order and the constructor's list the same.
    QTextEdit* log;
    QCheckBox* hex_display;
    QCheckBox* stop_on_reply;
    QLineEdit* expected;
    QTextEdit* send_box;
    QPushButton* send;
    QCheckBox* hex_send;
    QCheckBox* timed;
    QLineEdit* period;
    QCheckBox* add_check;
    QComboBox* check_kind;
};

}  // namespace

class TestTerminalPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void send_button_puts_the_message_on_the_line_data();
    void send_button_puts_the_message_on_the_line();
    void invalid_hex_is_refused_and_marked();
    void timed_sending_stops_on_the_simulators_answer();
    void close_button_ends_timed_sending();
};

// Qt Test pairs this table with the test of the same name without "_data" and runs that test once
// for each row.
void TestTerminalPage::send_button_puts_the_message_on_the_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("check");  // empty: box unticked
    // The complete bytes expected on the line, check bytes included.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("logged");  // the TX entry after its prefix
    // ADD8 is the low byte of the sum: 0x41 + 0x42 = 0x83, sent after the two letters.
    QTest::newRow("text + ADD8") << "AB" << false << "ADD8" << QByteArray::fromHex("414283")
                                 << QStringLiteral("AB\u0083");
    // The CRC goes out low byte first, so 0x0A84 becomes 84 0A. The logged text ends in a space
    // because one follows each byte.
    QTest::newRow("hex + CRC") << "01 03 00 00 00 01" << true << "ModbusCRC16"
                               << QByteArray::fromHex("010300000001840a")
                               << QStringLiteral("01 03 00 00 00 01 84 0A ");
    // D6 D0 is the GB18030 form of the character; UTF-8 would put three bytes, E4 B8 AD, on the
    // line.
    QTest::newRow("Chinese text") << QStringLiteral("中") << false << QString()
                                  << QByteArray::fromHex("d6d0") << QStringLiteral("中");
}

void TestTerminalPage::send_button_puts_the_message_on_the_line() {
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, check);
    QFETCH(QByteArray, line);
    QFETCH(QString, logged);
    // Declared before the fixture, so it is destroyed after it and the line's far end outlasts the
    // program using it.
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    const Controls page(app);
    QVERIFY(page.found());
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    page.hex_display->setChecked(hex);  // the log shows what was typed
    page.hex_send->setChecked(hex);
    page.add_check->setChecked(!check.isEmpty());
    if (!check.isEmpty())
        page.check_kind->setCurrentText(check);
    page.send_box->setPlainText(text);
    QTest::mouseClick(page.send, Qt::LeftButton);
    QVERIFY(wait_until([&] { return peer.received().size() >= line.size(); }));
    // The wait above ends as soon as enough bytes are in; this pause lets surplus bytes arrive, so
    // that the exact comparison catches them.
    QTest::qWait(50);
    QCOMPARE(peer.received().toHex(' '), line.toHex(' '));
    QVERIFY(wait_until([&] { return page.log->toPlainText().contains("TX:"); }));
    if (!hex && !check.isEmpty())
        logged.chop(1);  // a lone ADD8 byte 0x83 does not decode as GB18030 and is skipped
    // The whole log is compared, so a second entry or a different time prefix fails as well.
    QCOMPARE(page.log->toPlainText(),
             QStringLiteral("[000.00.00.000] TX: ") + logged + QLatin1Char('\n'));
}

void TestTerminalPage::invalid_hex_is_refused_and_marked() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    const Controls page(app);
    QVERIFY(page.found());
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    page.hex_send->setChecked(true);
    page.send_box->setPlainText(QStringLiteral("01 0G 02"));
    // The style sheet serves as the sign of the mark: not empty while the text is refused, empty
    // again once it is valid.
    QVERIFY(!page.send_box->styleSheet().isEmpty());  // framed in red
    QVERIFY(app.wait_console(QStringLiteral("请输入16进制值")));
    // The edit alone has already reported the error, so the click is judged by the increase over
    // this count.
    const int lines_before = app.console().count(QStringLiteral("请输入16进制值"));
    QTest::mouseClick(page.send, Qt::LeftButton);
    // Compared without waiting: the click must have reported exactly once by the time mouseClick
    // returns.
    QCOMPARE(app.console().count(QStringLiteral("请输入16进制值")), lines_before + 1);
    // Absence can only be shown by giving a wrongly sent message time to arrive.
    QTest::qWait(200);
    QVERIFY(peer.received().isEmpty());
    QCOMPARE(page.log->toPlainText(), QString());
    // Fixed text: the mark goes and the message is sent.
    page.send_box->setPlainText(QStringLiteral("01 0F 02"));
    QVERIFY(page.send_box->styleSheet().isEmpty());
    QTest::mouseClick(page.send, Qt::LeftButton);
    // The peer was never cleared, so equality also shows that the refused text left no byte
    // behind.
    QVERIFY(wait_until([&] { return peer.received() == QByteArray::fromHex("010f02"); }));
}

void TestTerminalPage::timed_sending_stops_on_the_simulators_answer() {
    sim::SimConfig config;  // Modbus slave 1; register 0x0200 holds its address, 1
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture app(on_ports({sensor.slave_path()}));
    const Controls page(app);
    QVERIFY(page.found());
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(3);
    page.hex_display->setChecked(true);  // HEX显示: the expected reply is hexadecimal
    page.hex_send->setChecked(true);
    page.add_check->setChecked(true);
    page.check_kind->setCurrentText(QStringLiteral("ModbusCRC16"));
    // Slave 01, function 03, register 0x0200, one register; the ticked checksum box adds the CRC,
    // 85 B2.
    page.send_box->setPlainText(QStringLiteral("01 03 02 00 00 01"));
    page.period->setText(QStringLiteral("200"));
    page.stop_on_reply->setChecked(true);
    // First an answer that never comes: sending goes on.
    page.expected->setText(QStringLiteral("01 03 02 00 02"));
    // Ticked last, so that the first message already goes out with the period, checksum and
    // expected answer set above.
    page.timed->setChecked(true);
    // Three entries show that the message is repeated, not sent just once. The expected text ends
    // in 02 where the sensor's value ends in 01, so it never matches.
    QVERIFY(wait_until([&] { return count_tx(page.log->toPlainText()) >= 3; }, 10000));
    QVERIFY(page.timed->isChecked());
    // Now the answer the sensor gives: 01 03 02 00 01 and its CRC 79 84.
    page.expected->setText(QStringLiteral("01 03 02 00 01 79 84"));
    // The expected text was changed while sending was running, so the page has to take up the new
    // one without a fresh tick.
    QVERIFY(wait_until([&] { return !page.timed->isChecked(); }, 10000));
    QCOMPARE(app.ctx().send_enabled.load(), 0);
    QTest::qWait(300);  // let the last answer arrive
    // Counted only after the pause, so that an entry still on its way to the log is not mistaken
    // for a new send.
    const int sent = count_tx(page.log->toPlainText());
    QTest::qWait(600);  // three periods: nothing more goes out
    QCOMPARE(count_tx(page.log->toPlainText()), sent);
    QVERIFY(page.log->toPlainText().contains(QStringLiteral("RX: 01 03 02 00 01 79 84 ")));
    QVERIFY(page.log->toPlainText().contains(QStringLiteral("TX: 01 03 02 00 00 01 85 B2 ")));
}

void TestTerminalPage::close_button_ends_timed_sending() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    const Controls page(app);
    QVERIFY(page.found());
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    page.send_box->setPlainText(QStringLiteral("x"));
    page.period->setText(QStringLiteral("50"));
    page.timed->setChecked(true);
    // Each message is the single byte "x", so three bytes mean three sends.
    QVERIFY(wait_until([&] { return peer.received().size() >= 3; }));
    QVERIFY(app.close_port());
    // Checked without waiting: the tick must be gone by the time close_port returns.
    QVERIFY(!page.timed->isChecked());
    QCOMPARE(app.ctx().send_enabled.load(), 0);
    // Opening again does not restart it.
    peer.clear_received();
    QVERIFY(app.open_port(peer.slave_path()));
    // Six periods of 50 ms, enough for a restarted timer to show itself in the buffer cleared
    // before reopening.
    QTest::qWait(300);
    QVERIFY(peer.received().isEmpty());
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestTerminalPage)
#include "tst_terminal_page.moc"
