// Hand-overs between the GUI thread and the link thread: the page registry's dispatch, the
// protocol's frame layout published whole, the batched hand-off of entries, counters and
// displays, the traffic log entry's page, the bounded waits for the link thread, the console
// that never blocks and the traffic log under a flood.
#include <fcntl.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSemaphore>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

#include "app/console_writer.h"
#include "app/shell.h"
#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "link/link_hand_off.h"
#include "link/traffic_log.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"

namespace {

AppFixture::Options on_ports(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    return o;
}

// A page that sends "P<tab>" every 50 ms and records the replies it is given.
class FakePage : public Page {
  public:
    FakePage(int tab, SerialLink& uart, NotifyingFlag& send_flag, bool logs, QTextEdit* box)
        : tab_(tab), uart_(uart), send_flag_(send_flag), logs_(logs), box_(box) {}
    LinkEffects cycle_due() override {
        ++commands;
        return LinkEffects::sending(QByteArray("P") + QByteArray::number(tab_));
    }
    LinkEffects reply_framed(const QByteArray& reply) override {
        std::lock_guard<std::mutex> lock(mutex);
        replies << reply;
        return {};
    }
    double cycle_seconds(double) const override { return 0.05; }
    bool logs_traffic() const override { return logs_; }
    TrafficLogTarget log_target() const override {
        return logs_ ? TrafficLogTarget{box_, nullptr, QString()} : TrafficLogTarget{};
    }
    void activated() override { send_flag_ = 1; }

    std::atomic<int> commands{0};
    std::mutex mutex;
    QList<QByteArray> replies;

  private:
    int tab_;
    SerialLink& uart_;
    NotifyingFlag& send_flag_;
    bool logs_;
    QTextEdit* box_;
};

// A port whose open or close hangs (like a stuck adapter driver) until released.
class HangingBackend : public SerialBackend {
  public:
    HangingBackend(QSemaphore& release, bool hang_open, bool hang_close)
        : release_(release), hang_open_(hang_open), hang_close_(hang_close) {}
    bool open(const PortSettings& s, PortOpenResult*) override {
        if (hang_open_)
            release_.acquire();
        name_ = s.name;
        open_ = true;
        return true;
    }
    void close() override {
        if (open_ && hang_close_)
            release_.acquire();
        open_ = false;
    }
    bool is_open() const override { return open_; }
    QString port_name() const override { return name_; }
    qint32 baud_rate() const override { return 9600; }
    PortSettings reported_settings() const override { return {}; }
    qint64 bytes_available() override { return 0; }
    QByteArray read_all(bool*) override { return {}; }
    QByteArray read(qint64, bool*) override { return {}; }
    qint64 write(const QByteArray& b) override { return b.size(); }
    bool wait_for_ready_read(int) override { return false; }
    bool clear_input() override { return true; }

  private:
    QSemaphore& release_;
    bool hang_open_;
    bool hang_close_;
    bool open_ = false;
    QString name_;
};

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    // Everything waiting in the pipe, without blocking.
    QByteArray drain() const {
        ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
        QByteArray all;
        char chunk[65536];
        while (true) {
            const ssize_t n = ::read(read_end, chunk, sizeof chunk);
            if (n <= 0)
                break;
            all.append(chunk, static_cast<int>(n));
        }
        return all;
    }
};

}  // namespace

class TestLinkHandover : public QObject {
    Q_OBJECT
  private slots:
    void registry_dispatches_the_current_page_data();
    void registry_dispatches_the_current_page();
    void custom_layout_is_read_whole();
    void hand_off_keeps_entries_and_latest_values_data();
    void hand_off_keeps_entries_and_latest_values();
    void entry_keeps_its_page_across_a_switch();
    void hung_open_leaves_the_gui_running();
    void hung_close_at_exit_is_bounded();
    void console_drops_and_counts_while_output_stalls();
    void console_keeps_its_order_across_batches();
    void stalled_console_does_not_hold_the_window();
    void log_flood_keeps_latest_lines_and_captures_all();
    void long_replies_keep_the_box_bounded_data();
    void long_replies_keep_the_box_bounded();
};

void TestLinkHandover::registry_dispatches_the_current_page_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("logs");
    for (int tab = 0; tab < 6; ++tab)
        QTest::newRow(qPrintable(QStringLiteral("page %1").arg(tab))) << tab << (tab % 2 == 0);
}

// Only the current page's command step runs, its replies reach only its reply step, and its
// traffic is logged in its own box exactly when it says it logs.
void TestLinkHandover::registry_dispatches_the_current_page() {
    QFETCH(int, tab);
    QFETCH(bool, logs);
    PtyPeer peer;
    QVERIFY(peer.ok());
    peer.set_reply("R");
    AppFixture::Options o = on_ports({peer.slave_path()});
    o.start = false;
    AppFixture app(o);
    AppContext& ctx = app.ctx();
    QTextEdit box;
    std::vector<std::unique_ptr<FakePage>> fakes;
    for (int t = 0; t < 6; ++t) {
        fakes.push_back(
            std::make_unique<FakePage>(t, ctx.serial_link, ctx.send_enabled, logs, &box));
        ctx.pages.add(t, *fakes.back());
    }
    start_application(ctx);
    app.go_to_page(tab == 0 ? 1 : 0);
    app.go_to_page(tab);
    QVERIFY(app.open_port(peer.slave_path()));
    const QByteArray mine = QByteArray("P") + QByteArray::number(tab);
    FakePage& page = *fakes[static_cast<std::size_t>(tab)];
    QVERIFY(wait_until([&] {
        std::lock_guard<std::mutex> lock(page.mutex);
        return page.replies.size() >= 3;
    }));
    QVERIFY(app.close_port());
    for (int t = 0; t < 6; ++t)
        if (t != tab)
            QCOMPARE(fakes[static_cast<std::size_t>(t)]->commands.load(), 0);
    QVERIFY(peer.received().startsWith(mine + mine));
    QCOMPARE(QString::fromLatin1(peer.received()).remove(QString::fromLatin1(mine)), QString());
    {
        // Each reply is the peer's answer; a link thread that wakes late on a loaded machine
        // may hand two answers over as one buffer (framing by the gap is tested with virtual
        // time in the engine's own tests), but nothing else ever reaches this page.
        std::lock_guard<std::mutex> lock(page.mutex);
        for (const QByteArray& r : page.replies)
            QVERIFY2(!r.isEmpty() && QByteArray(r).replace('R', "").isEmpty(), r.constData());
    }
    QVERIFY(wait_until([&] { return !logs || box.toPlainText().count("RX: 52") >= 3; }));
    QCOMPARE(box.toPlainText().contains(QStringLiteral("TX: 50")), logs);
}

// The GUI thread applies two layouts in turn while the link thread decodes the same reply:
// every reading shown is the one of a whole layout, never of a mixture.
void TestLinkHandover::custom_layout_is_read_whole() {
    AppFixture app;
    DistanceProtocolDialog& d = app.ctx().page<DistancePage>()->protocol_dialog();
    auto* protocol = d.findChild<QComboBox*>(QStringLiteral("protocolBox"));
    auto* count = d.findChild<QComboBox*>(QStringLiteral("dataCountBox"));
    auto* width = d.findChild<QComboBox*>(QStringLiteral("dataWidthBox"));
    auto* order = d.findChild<QComboBox*>(QStringLiteral("byteOrderBox"));
    auto* offset = d.findChild<QLineEdit*>(QStringLiteral("dataOffsetEdit"));
    QVERIFY(protocol && count && width && order && offset);
    const QByteArray reply = QByteArray::fromHex("010203040506070809");
    const std::set<std::array<int, 4>> whole{{1, 0, 0, 0}, {0x0403, 0x0605, 0, 0}};
    std::mutex mutex;
    std::set<std::array<int, 4>> seen;
    DistancePage* page = app.ctx().page<DistancePage>();
    QObject::connect(
        page, &DistancePage::distancesChanged, page,
        [&](int a, int b, int c, int e) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert({a, b, c, e});
        },
        Qt::DirectConnection);
    auto apply = [&](bool second) {
        protocol->setCurrentIndex(distance_protocols::entry_of_mode(DistanceMode::Custom));
        d.apply_mode_rule();
        count->setCurrentIndex(second ? 1 : 0);  // one or two values
        width->setCurrentIndex(second ? 1 : 0);  // 8 or 16 bits
        order->setCurrentIndex(second ? 1 : 0);  // high or low byte first
        offset->setText(second ? QStringLiteral("2") : QStringLiteral("0"));
        d.apply_fields();
    };
    apply(false);
    std::atomic<bool> stop{false};
    std::thread link([&] {
        while (!stop)
            app.ctx().page<DistancePage>()->reply_framed(reply);
    });
    for (int k = 0; k < 2000; ++k) {
        apply(k % 2 == 1);
        if (k % 20 == 0)
            QCoreApplication::processEvents();  // readings are shown as they are handed over
    }
    stop = true;
    link.join();
    QVERIFY(wait_until([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !seen.empty();
    }));
    for (const auto& v : seen)
        QVERIFY2(whole.count(v),
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3])));
}

// Bursts of traffic from another thread, delivered in batches: every entry arrives once and
// in order, and the counters and each display end with the latest value posted, never going
// back to an older one on the way.
void TestLinkHandover::hand_off_keeps_entries_and_latest_values_data() {
    QTest::addColumn<int>("bursts");
    QTest::addColumn<int>("per_burst");
    QTest::addColumn<int>("pause_ms");
    QTest::newRow("one entry") << 1 << 1 << 0;
    QTest::newRow("one burst of 5000") << 1 << 5000 << 0;
    QTest::newRow("frames 2 ms apart") << 100 << 1 << 2;
    QTest::newRow("bursts of 50, 20 ms apart") << 10 << 50 << 20;
    QTest::newRow("a stream without pauses") << 2000 << 3 << 0;
}

void TestLinkHandover::hand_off_keeps_entries_and_latest_values() {
    QFETCH(int, bursts);
    QFETCH(int, per_burst);
    QFETCH(int, pause_ms);
    LinkHandOff hand_off;
    std::vector<int> entries;
    int rx = -1, tx = -1;
    bool counters_went_back = false;
    LinkHandOff::Receivers receivers;
    receivers.entries = [&](std::vector<LinkHandOff::Entry>& batch) {
        for (const LinkHandOff::Entry& e : batch) {
            QCOMPARE(e.direction, QStringLiteral("RX"));
            entries.push_back(e.bytes.toInt());
        }
    };
    receivers.counters = [&](int r, int t) {
        counters_went_back = counters_went_back || r < rx || t < tx;
        rx = r;
        tx = t;
    };
    hand_off.set_receivers(receivers);
    // Two displays, each posting rising values: what is shown must rise too.
    int keys[2];
    int shown[2] = {-1, -1};
    int shows = 0;
    bool display_went_back = false;
    // Records (a trend's readings) are all kept, in order, and each runs before the display
    // that shows the same reading.
    std::vector<int> records;
    bool shown_before_recorded = false;
    const int total = bursts * per_burst;
    std::thread link([&] {
        int n = 0;
        for (int b = 0; b < bursts; ++b) {
            for (int i = 0; i < per_burst; ++i, ++n) {
                hand_off.post_entry(n * 0.001, QByteArray::number(n), QStringLiteral("RX"), 0);
                hand_off.post_counters(n + 1, n / 2);
                hand_off.post_record([&records, n] { records.push_back(n); });
                for (int k = 0; k < 2; ++k)
                    hand_off.post_display(&keys[k], [&, k, n, value = n * (k + 1)] {
                        shown_before_recorded =
                            shown_before_recorded || records.empty() || records.back() < n;
                        display_went_back = display_went_back || value <= shown[k];
                        shown[k] = value;
                        ++shows;
                    });
            }
            if (pause_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
    });
    QVERIFY(wait_until([&] { return int(entries.size()) == total; }, 30000));
    link.join();
    QVERIFY(wait_until([&] { return shown[1] == (total - 1) * 2; }, 5000));
    QCOMPARE(int(entries.size()), total);
    for (int n = 0; n < total; ++n)
        QCOMPARE(entries[n], n);
    QCOMPARE(rx, total);
    QCOMPARE(tx, (total - 1) / 2);
    QCOMPARE(shown[0], total - 1);
    QVERIFY(!counters_went_back);
    QVERIFY(!display_went_back);
    QCOMPARE(int(records.size()), total);
    for (int n = 0; n < total; ++n)
        QCOMPARE(records[n], n);
    QVERIFY(!shown_before_recorded);
    // Shown once per batch at most: a burst is not repainted frame by frame.
    QVERIFY(shows <= 2 * hand_off.deliveries());
    if (total >= 1000)
        QVERIFY2(hand_off.deliveries() < total / 2,
                 qPrintable(QStringLiteral("%1 deliveries").arg(hand_off.deliveries())));
}

// An entry produced on page 0 that is still on its way when page 3 becomes current lands in
// page 0's box and capture file.
void TestLinkHandover::entry_keeps_its_page_across_a_switch() {
    AppFixture app;
    app.go_to_page(0);
    app.find<QCheckBox>(QStringLiteral("distanceCaptureBox"))->setChecked(true);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
    std::thread link([&] {
        app.ctx().link_hand_off.post_entry(1.0, QByteArray::fromHex("ABCD"), QStringLiteral("RX"),
                                           0);
    });
    link.join();
    app.go_to_page(3);  // before the queued entry is delivered
    auto* log = app.find<QTextEdit>(QStringLiteral("distanceLogView"));
    QVERIFY(wait_until([&] { return log->toPlainText().contains("AB CD"); }));
    QVERIFY(!app.find<QTextEdit>("terminalLogView")->toPlainText().contains("AB"));
    QFile dist(app.ctx().traffic_log.capture_names(QStringLiteral("dist_"))->last());
    QVERIFY(dist.open(QIODevice::ReadOnly));
    QVERIFY(dist.readAll().contains("RX: AB CD"));
    QVERIFY(!QFile::exists(app.ctx().traffic_log.capture_names(QStringLiteral("com_"))->last()));
}

// An open that never returns from the driver: the open button comes back after the bound,
// the console says why, a second operation is refused at once instead of queueing behind
// it, and the late open finishes harmlessly once the driver lets go.
void TestLinkHandover::hung_open_leaves_the_gui_running() {
    QSemaphore release;
    AppFixture::Options o = on_ports({QStringLiteral("/dev/ttyHUNG")});
    o.tweak = [&release](AppEnvironment& env) {
        env.backend_factory = [&release] {
            return std::make_unique<HangingBackend>(release, true, false);
        };
        env.link_bound_ms = 300;
    };
    AppFixture app(o);
    auto dialog = answer_next_modal();
    QVERIFY(!app.open_port(QStringLiteral("/dev/ttyHUNG")));
    QVERIFY(app.console_has(QStringLiteral("串口操作在 300 ms 内没有完成（驱动无响应？）")));
    QVERIFY(wait_until([&] { return *dialog; }));
    QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("打开串口"));
    QVERIFY(!app.ctx().link->run_sync([] {}));
    QVERIFY(app.console_has(QStringLiteral("串口操作仍未完成，本次操作未执行")));
    release.release();
    QVERIFY(wait_until([&] { return app.ctx().link->run_sync([] {}); }));
}

// A close that hangs at exit: the link thread is waited for within the bound and the
// program's hung-link exit runs instead of freeing what the thread still uses.
void TestLinkHandover::hung_close_at_exit_is_bounded() {
    PtyPeer peer;
    QSemaphore release;
    bool exit_ran = false;
    AppContext* ctx = nullptr;
    AppFixture::Options o = on_ports({QStringLiteral("/dev/ttyHUNG")});
    o.tweak = [&](AppEnvironment& env) {
        env.backend_factory = [&release] {
            return std::make_unique<HangingBackend>(release, false, true);
        };
        env.link_bound_ms = 300;
        env.hung_link_exit = [&] {
            exit_ran = true;
            release.release();
            QVERIFY(ctx->link->join(10000));
        };
    };
    {
        AppFixture app(o);
        ctx = &app.ctx();
        QVERIFY(app.open_port(QStringLiteral("/dev/ttyHUNG")));
    }
    QVERIFY(exit_ran);
}

// Nobody reads the output: posting never waits, the lines that do not fit are dropped, and
// once the output flows their number is written where they were lost.
void TestLinkHandover::console_drops_and_counts_while_output_stalls() {
    Pipe pipe;
    QVERIFY(pipe.read_end >= 0);
    const int total = 50000;
    QByteArray out;
    {
        ConsoleWriter writer(pipe.write_end, 1000, 2000);  // about a hundred lines
        std::atomic<bool> posted{false};
        std::thread producer([&] {
            for (int i = 0; i < total; ++i)
                writer.post(QStringLiteral("line %1").arg(i));
            posted = true;
        });
        producer.join();  // returns although the pipe is full
        QVERIFY(posted);
        // Output flows again: a reader takes everything until the writer has nothing left.
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop) {
                out += pipe.drain();
                QThread::msleep(5);
            }
        });
        QThread::msleep(300);
        writer.post(QStringLiteral("after"));
        QThread::msleep(300);
        stop = true;
        reader.join();
    }
    out += pipe.drain();
    // Numbered lines in order; wherever some are missing, one line counting exactly them.
    const QList<QByteArray> lines = out.split('\n');
    int next = 0;
    int drops = 0;
    int i = 0;
    for (; i < lines.size() && lines[i] != "after"; ++i) {
        if (lines[i] == "line " + QByteArray::number(next)) {
            ++next;
            continue;
        }
        // Not the next line: the count of those skipped, then the next one that was kept.
        QVERIFY2(i + 1 < lines.size(), lines[i].constData());
        const QByteArray kept = lines[i + 1];
        const int resumed = kept == "after" ? total : kept.mid(5).toInt();
        QCOMPARE(QString::fromUtf8(lines[i]), ConsoleWriter::dropped_line(resumed - next));
        ++drops;
        next = resumed;
    }
    QVERIFY(drops > 0);
    QCOMPARE(next, total);
    QCOMPARE(lines.value(i), QByteArray("after"));
    QCOMPARE(lines.value(i + 1), QByteArray());
    ::close(pipe.read_end);
}

// Lines written in batches keep their order: bursts with pauses, each line once, nothing
// counted as dropped while the output flows.
void TestLinkHandover::console_keeps_its_order_across_batches() {
    Pipe pipe;
    QVERIFY(pipe.read_end >= 0);
    QByteArray out;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            out += pipe.drain();
            QThread::msleep(2);
        }
    });
    const int bursts = 20, per_burst = 300;
    {
        ConsoleWriter writer(pipe.write_end, ConsoleWriter::kDefaultCapacity, 5000, 20);
        for (int b = 0; b < bursts; ++b) {
            for (int i = 0; i < per_burst; ++i)
                writer.post(QStringLiteral("line %1").arg(b * per_burst + i));
            QThread::msleep(b % 3 == 0 ? 30 : 1);
        }
    }  // the last batch is written before the writer ends
    stop = true;
    reader.join();
    out += pipe.drain();
    const QList<QByteArray> lines = out.split('\n');
    QCOMPARE(lines.size(), bursts * per_burst + 1);
    for (int n = 0; n < bursts * per_burst; ++n)
        QCOMPARE(lines[n], "line " + QByteArray::number(n));
    ::close(pipe.read_end);
}

// The whole program with a standard output that never drains while a device streams: the
// close button closes the port and the program ends.
void TestLinkHandover::stalled_console_does_not_hold_the_window() {
    Pipe pipe;
    QVERIFY(pipe.read_end >= 0);
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture::Options o = on_ports({peer.slave_path()});
    o.tweak = [&pipe](AppEnvironment& env) { env.console = fd_console(pipe.write_end); };
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // Bursts of 16 KiB, each a reply of its own and an 80 KB console line.
        while (!stop) {
            peer.write(QByteArray(16384, '\x55'));
            QThread::msleep(25);
        }
    });
    {
        AppFixture app(o);
        QVERIFY(app.open_port(peer.slave_path()));
        app.go_to_page(3);
        // Long enough for the pipe to fill many times over.
        QVERIFY(wait_until([&] { return app.ctx().serial_link.rx_count > 40; }, 30000));
        // The stream stops before the close: a closed port leaves the device's writes hanging
        // in the test. The console output is still stalled.
        stop = true;
        device.join();
        QVERIFY(app.close_port());
        QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("打开串口"));
    }
    // The lines that were dropped are counted once the output flows.
    QByteArray out;
    const QByteArray dropped = ConsoleWriter::dropped_line(1).section(' ', 0, 0).toUtf8();
    QVERIFY(wait_until(
        [&] {
            out += pipe.drain();
            return out.contains(dropped);
        },
        10000));
    ::close(pipe.read_end);
}

// A flood of entries: the box shows the latest lines in order with their exact text, and the
// capture file has every line.
void TestLinkHandover::log_flood_keeps_latest_lines_and_captures_all() {
    AppFixture app;
    app.go_to_page(3);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
    const int total = TrafficLogView::kMaxLines + 5000;
    QByteArray expected;
    for (int i = 0; i < total; ++i) {
        const QByteArray bytes = "e" + QByteArray::number(i);
        app.ctx().link_hand_off.post_entry(1.0 + i * 0.001, bytes, QStringLiteral("RX"), 3);
    }
    QTextEdit* box = app.find<QTextEdit>("terminalLogView");
    QVERIFY(wait_until(
        [&] { return box->toPlainText().contains(QStringLiteral("RX: e%1\n").arg(total - 1)); },
        30000));
    const QStringList shown = box->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), TrafficLogView::kMaxLines);
    for (int k = 0; k < shown.size(); k += 997) {
        const int i = total - TrafficLogView::kMaxLines + k;
        QCOMPARE(shown[k], traffic_log::entry_prefix(1.0 + i * 0.001, 1.0, QStringLiteral("RX")) +
                               QStringLiteral("e%1").arg(i));
    }
    QFile f(app.ctx().traffic_log.capture_names(QStringLiteral("com_"))->last());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), total + 1);
    for (int i = 0; i < total; i += 1013)
        QCOMPARE(lines[i], (traffic_log::entry_prefix(1.0 + i * 0.001, 1.0, QStringLiteral("RX")) +
                            QStringLiteral("e%1\r").arg(i))
                               .toLatin1());
}

// Replies that never fell quiet come in tens of kilobytes: the box shows each one cut short
// after kMaxShownBytes with its size, keeps the latest lines within kMaxChars characters in
// order, and the capture file still has every reply whole.
void TestLinkHandover::long_replies_keep_the_box_bounded_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::newRow("one reply at the limit") << 1 << TrafficLogView::kMaxShownBytes;
    QTest::newRow("one reply a byte over") << 1 << TrafficLogView::kMaxShownBytes + 1;
    QTest::newRow("one reply of 64 KiB") << 1 << 64 * 1024;
    QTest::newRow("more than the box holds") << 400 << 8192;
}

void TestLinkHandover::long_replies_keep_the_box_bounded() {
    QFETCH(int, count);
    QFETCH(int, size);
    AppFixture app;
    app.go_to_page(3);
    app.find<QCheckBox>("terminalCaptureBox")->setChecked(true);
    app.find<QCheckBox>("hexDisplayBox")->setChecked(true);
    const bool cut = size > TrafficLogView::kMaxShownBytes;
    auto reply = [size](int i) {
        QByteArray bytes(size, char(0xA5));
        bytes[0] = char(i >> 8);
        bytes[1] = char(i);
        return bytes;
    };
    auto prefix = [](int i) {
        return traffic_log::entry_prefix(1.0 + i * 0.001, 1.0, QStringLiteral("RX"));
    };
    for (int i = 0; i < count; ++i)
        app.ctx().link_hand_off.post_entry(1.0 + i * 0.001, reply(i), QStringLiteral("RX"), 3);
    QTextEdit* box = app.find<QTextEdit>("terminalLogView");
    const QString last_start =
        prefix(count - 1) + frames::hex_with_spaces(reply(count - 1).left(2));
    QVERIFY(wait_until([&] { return box->toPlainText().contains(last_start); }, 30000));

    QVERIFY(box->document()->characterCount() <= TrafficLogView::kMaxChars);
    const QStringList shown = box->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!shown.isEmpty());
    const int first = count - shown.size();
    if (count > 1)
        QVERIFY2(first > 0, "the box kept every long reply");
    for (int k = 0; k < shown.size(); ++k) {
        const QByteArray bytes = reply(first + k);
        const QString expected =
            cut ? prefix(first + k) +
                      frames::hex_with_spaces(bytes.left(TrafficLogView::kMaxShownBytes)) +
                      QStringLiteral(" …（共 %1 字节）").arg(size)
                : prefix(first + k) + frames::hex_with_spaces(bytes);
        QCOMPARE(shown[k], expected);
    }

    QFile f(app.ctx().traffic_log.capture_names(QStringLiteral("com_"))->last());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), count + 1);
    for (int i = 0; i < count; i += 37)
        QCOMPARE(lines[i],
                 (prefix(i) + frames::hex_with_spaces(reply(i)) + QLatin1Char('\r')).toLatin1());
}

QTEST_MAIN(TestLinkHandover)
#include "tst_link_handover.moc"
