// The serial link and the traffic log in the whole program, over a pseudo-terminal: open and
// close with the caption, the warning dialog, a vanishing port, reopening on a new speed,
// single-wire echo, the pages that log, capture files and the engine's counters.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTextEdit>
#include <QtTest>

#include "app/shell.h"
#include "support/app_fixture.h"
#include "support/line_timing.h"
#include "support/pty_peer.h"

namespace {
// The ports given here are the ones the application lists. The 2000 ms refresh is left as it is
// unless a test changes the list while running; those tests pass 100, so that the change is
// noticed well inside their waits.
AppFixture::Options on_ports(const QStringList& ports, int refresh_ms = 2000) {
    AppFixture::Options o;
    o.ports = ports;
    o.port_refresh_ms = refresh_ms;
    return o;
}
}  // namespace

// QtTest runs each private slot as a test, initTestCase once before the others, and feeds a slot
// the rows of its namesake ending in _data. Tests with a far end declare the PtyPeer before the
// AppFixture. Locals are destroyed in reverse order, so the application shuts down while its peer
// still exists; only the test that hangs up on purpose breaks this order.
class TestLink : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void received_chunk_printed_in_hex_data();
    void received_chunk_printed_in_hex();
    void open_and_close_with_caption();
    void warning_dialog_on_port_that_cannot_open();
    void one_and_a_half_stop_bits_refused_with_reason();
    void vanishing_port_closes_within_one_refresh();
    void no_ports_keeps_entries_and_link();
    void reopen_on_speed_choice();
    void reopen_keeps_the_chosen_framing();
    void single_wire_echo_is_consumed_data();
    void single_wire_echo_is_consumed();
    void single_wire_without_echo_ends_at_bound();
    void tx_logged_on_pages_0_1_3_only_data();
    void tx_logged_on_pages_0_1_3_only();
    void terminal_text_rendering_skips_undecodable_bytes();
    void capture_file_byte_for_byte();
    void capture_file_unwritable_keeps_running();
    void counters_count_cycles_and_replies();
    void repeated_build_and_teardown();
    void device_failure_closes_the_link();
};

// Resources linked in from a static library are not registered by themselves, hence the explicit
// call. The macro must be used outside any namespace, and it has to run before a test builds the
// first window.
void TestLink::initTestCase() {
    Q_INIT_RESOURCE(resource);
}

void TestLink::open_and_close_with_caption() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY2(app.open_port(peer.slave_path()), qPrintable(app.console().join('\n')));
    QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("关闭串口"));
    QVERIFY(app.console_has(QStringLiteral("打开串口成功")));
    // The two spaces at the end belong to the expected console line.
    QVERIFY(app.console_has(QStringLiteral("串口号：%1  波特率：9600  ").arg(peer.slave_path())));
    // Asked of the peer and not of the application, so it shows that the speed reached the line
    // itself.
    QCOMPARE(peer.line_speed(), 9600);
    QVERIFY(app.close_port());
    QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("打开串口"));
    QCOMPARE(app.ctx().link_open.get(), false);
}

void TestLink::warning_dialog_on_port_that_cannot_open() {
    AppFixture app(on_ports({QStringLiteral("/dev/no-such-port")}));
    QString label;
    // Armed before the open, because a modal dialog holds up open_port until something answers it.
    // The label's text is copied inside the callback, while the dialog is certain to exist.
    auto seen = answer_next_modal([&](QWidget* w) {
        if (auto* l = w->findChild<QLabel*>(QStringLiteral("warningLabel")))
            label = l->text();
    });
    QVERIFY(!app.open_port(QStringLiteral("/dev/no-such-port")));
    QVERIFY(*seen);
    // The reason under it, in the window's language.
    QCOMPARE(label, QStringLiteral("无法打开串口\n串口不存在：/dev/no-such-port"));
    QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("打开串口"));
    // The page on screen (the upgrade page at start) says why on its status line.
    QLabel* status = app.find<QLabel>("downloadStatusLabel");
    QVERIFY(wait_until([&] { return status->text().contains(QStringLiteral("串口不存在")); }));
    QVERIFY(app.console_has(QStringLiteral("打开串口失败")));
}

void TestLink::one_and_a_half_stop_bits_refused_with_reason() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    // Chosen before the open, so the refusal comes out of the open attempt itself. POSIX terminal
    // settings know only one or two stop bits.
    app.find<QComboBox>(QStringLiteral("stopBitsBox"))->setCurrentText(QStringLiteral("1.5"));
    auto seen = answer_next_modal();
    QVERIFY(!app.open_port(peer.slave_path()));
    QVERIFY(*seen);
    QVERIFY(app.console_has(QStringLiteral("此平台不支持1.5位停止位")));
}

void TestLink::vanishing_port_closes_within_one_refresh() {
    PtyPeer peer;
    // Two ports at the start, so that one is left after the removal. An empty list is a different
    // case, in which the link stays open, as no_ports_keeps_entries_and_link checks.
    AppFixture app(on_ports({QStringLiteral("ttyS0"), peer.slave_path()}, 100));
    QVERIFY(app.open_port(peer.slave_path()));
    app.set_ports({QStringLiteral("ttyS0")});
    // Nothing here asks for the close; it follows from the periodic refresh, so the caption is
    // polled.
    QVERIFY(
        wait_until([&] { return app.ui().openPortButton->text() == QStringLiteral("打开串口"); }));
    QVERIFY(!app.ctx().serial_link.is_open());
    QCOMPARE(app.ui().portBox->count(), 1);
    QCOMPARE(app.ui().portBox->currentText(), QStringLiteral("ttyS0"));
    // The page on screen says why the port closed.
    QLabel* status = app.find<QLabel>("downloadStatusLabel");
    QVERIFY(wait_until([&] {
        return status->text().contains(
            QStringLiteral("串口已从系统中移除：%1").arg(peer.slave_path()));
    }));
}

// The counterpart of the vanishing port: when the list becomes empty, the old entry stays in the
// box and the open link is left alone.
void TestLink::no_ports_keeps_entries_and_link() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}, 100));
    QVERIFY(app.open_port(peer.slave_path()));
    app.set_ports({});
    // This message shows that a refresh has already met the empty list. Without the wait, the two
    // checks below would pass simply because nothing had happened yet.
    QVERIFY(app.wait_console(QStringLiteral("无可用串口")));
    QCOMPARE(app.ui().portBox->currentData().toString(), peer.slave_path());
    QVERIFY(app.ctx().serial_link.is_open());
}

void TestLink::reopen_on_speed_choice() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    WindowControls& ui = app.ui();
    const int index = ui.baudRateBox->findText(QStringLiteral("76800"));
    ui.baudRateBox->setCurrentIndex(index);
    // Qt emits activated only when the user picks an entry; setCurrentIndex alone does not send
    // it. The test therefore emits it by hand, after the index is in place.
    emit ui.baudRateBox->activated(index);
    QCOMPARE(ui.openPortButton->text(), QStringLiteral("关闭串口"));
    QVERIFY(wait_until([&] { return peer.line_speed() == 76800; }));
    QCOMPARE(app.ctx().link_open.get(), true);
    // Choosing the speed already in use reopens as well.
    emit ui.baudRateBox->activated(index);
    // The three are the first open, the change to 76800 and the repeated choice of 76800. Counting
    // on a string list matches whole entries, so only console lines equal to this text are
    // counted.
    QVERIFY(app.console().count(QStringLiteral("打开串口成功")) >= 3);
}

void TestLink::reopen_keeps_the_chosen_framing() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    // 7 data bits, even parity and 2 stop bits differ from 8N1 in all three values, so a reopen
    // that dropped any one of them would show.
    app.find<QComboBox>(QStringLiteral("dataBitsBox"))->setCurrentText(QStringLiteral("7"));
    app.find<QComboBox>(QStringLiteral("parityBox"))->setCurrentText(QStringLiteral("Even"));
    app.find<QComboBox>(QStringLiteral("stopBitsBox"))->setCurrentText(QStringLiteral("2"));
    QVERIFY(app.open_port(peer.slave_path()));
    PortSettings s;
    // The lambda fills the local s by reference, so this relies on run_sync returning only after
    // the lambda has run.
    app.ctx().link->run_sync([&] { s = app.ctx().serial_link.backend()->reported_settings(); });
    QCOMPARE(s.data_bits, 7);
    QCOMPARE(s.parity, QStringLiteral("Even"));
    QCOMPARE(s.stop_bits, 2.0);
    // Another speed reopens the port with the same framing, not with 8N1.
    WindowControls& ui = app.ui();
    const int index = ui.baudRateBox->findText(QStringLiteral("19200"));
    ui.baudRateBox->setCurrentIndex(index);
    emit ui.baudRateBox->activated(index);
    // The new speed must be seen on the line before the settings are read again; otherwise the
    // values could still be those of the first open.
    QVERIFY(wait_until([&] { return peer.line_speed() == 19200; }));
    app.ctx().link->run_sync([&] { s = app.ctx().serial_link.backend()->reported_settings(); });
    QCOMPARE(s.baud, 19200);
    QCOMPARE(s.data_bits, 7);
    QCOMPARE(s.parity, QStringLiteral("Even"));
    QCOMPARE(s.stop_bits, 2.0);
}

void TestLink::single_wire_echo_is_consumed_data() {
    QTest::addColumn<bool>("together");
    QTest::newRow("answer after the echo") << false;
    // The answer is read with the echo; no later readyRead announces it.
    QTest::newRow("answer in the same read as the echo") << true;
}

// On a single wire the sender reads back its own bytes. The five sent bytes must be dropped from
// the input and only A1 B2 C3 logged as received, whether the answer comes in a read of its own or
// together with the echo.
void TestLink::single_wire_echo_is_consumed() {
    QFETCH(bool, together);
    PtyPeer peer;
    peer.set_echo(true);
    peer.set_answer_with_echo(together);
    peer.set_reply(QByteArray::fromHex("a1b2c3"));
    AppFixture app(on_ports({peer.slave_path()}));
    app.ui().singleWireBox->setChecked(true);
    app.find<QCheckBox>("hexDisplayBox")->setChecked(true);  // hex display on page 3
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    // The peer's thread echoes; on a loaded machine it may wake well after the adapter's
    // 50 ms. The echo ends the wait when it comes, so a wide slack costs nothing here (the
    // bound itself is the next test's subject).
    const int margin = line_margin_ms(5, 9600);
    // Has to be in place before the send, whose echo wait it lengthens.
    app.ctx().serial_link.echo_slack_ms = margin;
    app.send(QByteArray::fromHex("0102030405"));
    QTextEdit* log = app.find<QTextEdit>("terminalLogView");
    QVERIFY(
        wait_until([&] { return log->toPlainText().contains(QStringLiteral("RX:")); }, 2 * margin));
    QTest::qWait(100);  // an echo taken for an answer would show as a second RX line
    const QString text = log->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("TX: 01 02 03 04 05 ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("RX: A1 B2 C3 ")), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("RX:")), 1);
    QVERIFY(!text.contains(QStringLiteral("RX: 01")));
}

// This peer is never told to echo, so the wait for the two sent bytes can end only at its time
// limit. The clock runs around send because send itself does the waiting.
void TestLink::single_wire_without_echo_ends_at_bound() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    app.ui().singleWireBox->setChecked(true);
    app.find<QCheckBox>("hexDisplayBox")->setChecked(true);
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    QElapsedTimer t;
    t.start();
    app.send(QByteArray::fromHex("0102"));
    // The bound at 9600 baud for 2 bytes is about 55 ms; allow a noisy machine plenty.
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    // No echo bytes may remain expected. The peer next writes two bytes, as many as the missing
    // echo, and a leftover count of 2 could swallow exactly those.
    QCOMPARE(app.ctx().serial_link.echo_wait.load(), 0);
    // The worker reads normally again afterwards.
    peer.write(QByteArray::fromHex("55aa"));
    QVERIFY(wait_until([&] {
        return app.find<QTextEdit>("terminalLogView")->toPlainText().contains("RX: 55 AA ");
    }));
}

void TestLink::tx_logged_on_pages_0_1_3_only_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("logged");
    for (int page = 0; page <= 5; ++page)
        QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page)))
            << page << (page == 0 || page == 1 || page == 3);
}

void TestLink::tx_logged_on_pages_0_1_3_only() {
    QFETCH(int, page);
    QFETCH(bool, logged);
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(page);
    // Cleared after the page change, since entering a page can switch cyclic sending on. Frames
    // sent by the scheduler would upset the exact entry count below.
    app.ctx().send_enabled = 0;  // only this send
    app.find<QCheckBox>("hexDisplayBox")->setChecked(true);
    app.send(QByteArray::fromHex("ff"));
    // The byte must reach the peer on every page, logged or not. A missing log line then means
    // that it was not logged, and not that it was not sent.
    QVERIFY(wait_until([&] { return peer.received().contains('\xff'); }));
    QCoreApplication::processEvents();
    app.ctx().link_hand_off.deliver();  // the entry waiting for the next batch, if any
    const QString all = app.find<QTextEdit>(QStringLiteral("distanceLogView"))->toPlainText() +
                        app.find<QTextEdit>(QStringLiteral("modbusLogView"))->toPlainText() +
                        app.find<QTextEdit>(QStringLiteral("terminalLogView"))->toPlainText();
    // The first entry of a log is stamped zero, which allows an exact comparison. The three views
    // are joined, so a line on any of them counts.
    QCOMPARE(all.contains(QStringLiteral("[000.00.00.000] TX: FF ")), logged);
    QCOMPARE(app.ctx().traffic_log.entry_count(), logged ? 1 : 0);
}

void TestLink::terminal_text_rendering_skips_undecodable_bytes() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    app.find<QCheckBox>("hexDisplayBox")->setChecked(false);
    QTextEdit* log = app.find<QTextEdit>("terminalLogView");
    peer.write(QByteArray("\x41\x42\xff", 3));
    QVERIFY(wait_until([&] { return log->toPlainText().contains("RX:"); }));
    // 0x41 and 0x42 come out as AB, while 0xff yields no character and no placeholder. Comparing
    // the whole view also rules out stray lines.
    QCOMPARE(log->toPlainText(), QStringLiteral("[000.00.00.000] RX: AB\n"));
    peer.write(QByteArray::fromHex("d6d0"));  // "中" in GB18030
    QVERIFY(wait_until([&] { return log->toPlainText().contains(QStringLiteral("RX: 中")); }));
}

void TestLink::capture_file_byte_for_byte() {
    PtyPeer peer;
    peer.set_reply(QByteArray::fromHex("0102"));
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(0);
    app.ctx().send_enabled = 0;
    auto* capture = app.find<QCheckBox>(QStringLiteral("distanceCaptureBox"));
    auto* log = app.find<QTextEdit>(QStringLiteral("distanceLogView"));
    QVERIFY(capture && log);
    capture->setChecked(true);
    // Ticking the box already creates the first file name, before any traffic.
    QCOMPARE(app.ctx().traffic_log.capture_names(QStringLiteral("dist_"))->size(), 1);
    const QString name = app.ctx().traffic_log.capture_names(QStringLiteral("dist_"))->last();
    QVERIFY(name.startsWith(QStringLiteral("./save/dist_")) &&
            name.endsWith(QStringLiteral(".txt")));
    app.send(QByteArray::fromHex("ff"));
    // The reply in the view is the signal that both lines have been logged; only then is the file
    // read.
    QVERIFY(wait_until([&] { return log->toPlainText().contains("RX:"); }));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    const QList<QByteArray> lines = content.split('\n');
    QCOMPARE(lines.size(), 3);  // two lines, each ending in CR LF
    QCOMPARE(lines[0], QByteArray("[000.00.00.000] TX: FF \r"));
    // Only the milliseconds may vary, so the reply has to be logged within a second of the send.
    QVERIFY(QRegularExpression(QStringLiteral("^\\[000\\.00\\.00\\.\\d{3}\\] RX: 01 02 \r$"))
                .match(QString::fromLatin1(lines[1]))
                .hasMatch());
    QVERIFY(lines[2].isEmpty());
    // The box shows the same lines.
    const QStringList shown = log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(shown.value(0).trimmed(), QString::fromLatin1(lines[0]).trimmed());
    // Unchecking and checking again starts a new name list.
    capture->setChecked(false);
    QVERIFY(app.ctx().traffic_log.capture_names(QStringLiteral("dist_"))->isEmpty());
}

void TestLink::capture_file_unwritable_keeps_running() {
    PtyPeer peer;
    AppFixture app(on_ports({peer.slave_path()}));
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // file stays behind under the folder's name, so the folder cannot be made.
    QVERIFY(
        QFile(QStringLiteral("save")).open(QIODevice::WriteOnly));  // a file where the folder goes
    QVERIFY(app.open_port(peer.slave_path()));
    app.go_to_page(3);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
    app.send("a");
    app.send("b");
    QVERIFY(wait_until(
        [&] { return app.find<QTextEdit>("terminalLogView")->toPlainText().count("TX:") == 2; }));
    // Two entries fail to be written but the console reports it once, and both still reach the
    // view.
    QCOMPARE(app.console().filter(QStringLiteral("无法写入保存文件")).size(), 1);
}

void TestLink::counters_count_cycles_and_replies() {
    PtyPeer peer;
    peer.set_reply(QByteArray::fromHex("0103"));
    AppFixture app(on_ports({peer.slave_path()}));
    QVERIFY(app.open_port(peer.slave_path()));
    app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->setText(QStringLiteral("100"));
    app.go_to_page(1);  // sending on; the page's builder sends nothing without a model
    // The count rises although no frame goes out: tx_count counts scheduler cycles, not frames or
    // bytes.
    QVERIFY(wait_until([&] { return app.ctx().serial_link.tx_count >= 5; }));
    QVERIFY(wait_until([&] { return app.ui().txCounterLabel->text() != QStringLiteral("TX: 0"); }));
    app.send("x");  // a send outside the scheduler is not counted, its reply is
    QVERIFY(wait_until([&] { return app.ctx().serial_link.rx_count >= 1; }));
    // The label is compared with the live count on each poll, because it may lag behind the
    // counter.
    QVERIFY(wait_until([&] {
        return app.ui().rxCounterLabel->text() ==
               QStringLiteral("RX: %1").arg(app.ctx().serial_link.rx_count);
    }));
    // Closing and opening again starts both counters from 0.
    QVERIFY(app.close_port());
    QVERIFY(app.open_port(peer.slave_path()));
    // Read straight after the open, without a wait, before further cycles can raise the count.
    QCOMPARE(app.ui().txCounterLabel->text(), QStringLiteral("TX: 0"));
    QCOMPARE(app.ui().rxCounterLabel->text(), QStringLiteral("RX: 0"));
}

void TestLink::repeated_build_and_teardown() {
    PtyPeer peer;
    for (int i = 0; i < 5; ++i) {
        // Built inside the loop, so each round tears the application down with the port still open
        // and page 1 active. The next round must then be able to open the same path again.
        AppFixture app(on_ports({peer.slave_path()}));
        QVERIFY(app.open_port(peer.slave_path()));
        app.go_to_page(1);
        QTest::qWait(20);
    }
}

void TestLink::device_failure_closes_the_link() {
    // Held by pointer so that it can be destroyed in the middle of the test; the path is copied
    // first because it is needed by the fixture.
    auto peer = std::make_unique<PtyPeer>();
    const QString path = peer->slave_path();
    AppFixture app(on_ports({path}));
    QVERIFY(app.open_port(path));
    // The path stays in the port list, so the close must come from the failing device and not from
    // a refresh that misses the port.
    peer.reset();  // the far end hangs up while the port is open
    QVERIFY(
        wait_until([&] { return app.ui().openPortButton->text() == QStringLiteral("打开串口"); }));
    QVERIFY(!app.ctx().serial_link.is_open());
    QCOMPARE(app.ctx().link_open.get(), false);
}

// The console line of every received chunk.
void TestLink::received_chunk_printed_in_hex_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    // An empty chunk still produces one line, an empty one; the test compares against a list of
    // one entry, not an empty list.
    QTest::newRow("nothing") << QByteArray() << QString();
    QTest::newRow("no leading zero, lower case") << QByteArray::fromHex("01ff") << "0x1 0xff";
    QTest::newRow("zero and sixteen") << QByteArray::fromHex("0010ab") << "0x0 0x10 0xab";
}

void TestLink::received_chunk_printed_in_hex() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QStringList out;
    // The bytes of a chunk are joined into a single call of the callback: 01 ff gives the one line
    // "0x1 0xff", not two lines.
    SerialLink::print_bytes_to_hex(bytes, [&](const QString& l) { out << l; });
    QCOMPARE(out, QStringList{line});
}

// Supplies main with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLink)
#include "tst_link.moc"
