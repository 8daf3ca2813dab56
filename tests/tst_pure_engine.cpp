// The link engine's rules under virtual time: framing by the quiet gap, the scheduler's cycle
// per page, the counters and the hand-off to the page current at that moment.
#include <QtTest>
#include <map>
#include <vector>

#include "link/engine_core.h"
#include "support/pure/virtual_line.h"

namespace {

struct Reply {
    double time;    // time stamp the log entry carries (last chunk's arrival)
    double handed;  // virtual time of the hand-off
    int page;
    QByteArray bytes;
};

class FakeHooks : public EngineHooks {
  public:
    int page = 0;
    bool enabled = false;
    std::map<int, double> cycles{{0, 0.5}, {1, 0.5}, {2, 0.1}, {3, 0.1}, {4, 1.0}, {5, 1.0}};
    std::map<int, double> gaps{{0, 0.01}, {1, 0.01}, {2, 0.01}, {3, 0.01}, {4, 0.01}, {5, 0.15}};
    double* clock = nullptr;
    std::vector<double> sends;
    std::vector<Reply> replies;
    int last_rx = 0, last_tx = 0;

    int current_page() const override { return page; }
    bool send_enabled() const override { return enabled; }
    double cycle_seconds(int p, double) const override { return cycles.at(p); }
    double gap_seconds(int p) const override { return gaps.at(p); }
    void send_command() override { sends.push_back(*clock); }
    void counters_changed(int rx, int tx) override {
        last_rx = rx;
        last_tx = tx;
    }
    void log_reply(double t, const QByteArray& b) override {
        replies.push_back({t, *clock, page, b});
    }
    void dispatch_reply(const QByteArray&) override {
        if (reply_makes_next_due)
            times->last_write = 0;  // as a page does when a reply lets its next command go
    }
    void console(const QString&) override {}

    LinkTimes* times = nullptr;
    bool reply_makes_next_due = false;
};

struct HooksHolder {
    FakeHooks hooks;
};

// The core with the fake hooks, driven as the threaded shell drives it.
class EngineLine : public HooksHolder, public VirtualLine {
  public:
    EngineLine() : VirtualLine(hooks) {
        hooks.clock = &now;
        hooks.times = &times;
    }
};

}  // namespace

class TestEngine : public QObject {
    Q_OBJECT
  private slots:
    void reply_with_short_pauses_is_handed_over_once();
    void gap_per_page_data();
    void gap_per_page();
    void line_that_never_pauses_stays_bounded();
    void cycles_per_page_data();
    void cycles_per_page();
    void tx_counts_scheduler_firings();
    void reply_arriving_at_page_change_goes_to_new_page();
    void write_time_zero_sends_on_next_pass();
    void accepted_reply_sends_in_the_same_pass();
    void no_deadline_when_idle();
};

void TestEngine::reply_with_short_pauses_is_handed_over_once() {
    EngineLine line;
    for (int i = 0; i < 10; ++i)
        line.arrive(100.0 + i * 0.008, QByteArray(1, char(i)));
    line.run_until(101.0);
    QCOMPARE(int(line.hooks.replies.size()), 1);
    const Reply& r = line.hooks.replies.front();
    QCOMPARE(r.bytes.size(), 10);
    const double last_byte = 100.0 + 9 * 0.008;
    QCOMPARE(r.time, last_byte);
    QVERIFY(r.handed >= last_byte + 0.01 - 1e-9);
    QVERIFY(r.handed <= last_byte + 0.012);
    QCOMPARE(line.buffers.rx_count.load(), 1);
    QCOMPARE(line.buffers.rx_buffered, 0);
}

void TestEngine::gap_per_page_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("replies");
    QTest::newRow("page 5 keeps a 0.1 s pause inside one reply") << 5 << 1;
    QTest::newRow("page 1 splits at a 0.1 s pause") << 1 << 2;
    QTest::newRow("page 3 splits at a 0.1 s pause") << 3 << 2;
}

void TestEngine::gap_per_page() {
    QFETCH(int, page);
    QFETCH(int, replies);
    EngineLine line;
    line.hooks.page = page;
    line.arrive(100.0, QByteArray("abc"));
    line.arrive(100.1, QByteArray("def"));
    line.run_until(102.0);
    QCOMPARE(int(line.hooks.replies.size()), replies);
    QByteArray all;
    for (const Reply& r : line.hooks.replies)
        all += r.bytes;
    QCOMPARE(all, QByteArray("abcdef"));
}

void TestEngine::line_that_never_pauses_stays_bounded() {
    EngineLine line;
    // 200 KiB at one chunk of 64 bytes every 5 ms: never quiet for 10 ms.
    const int chunks = 200 * 1024 / 64;
    for (int i = 0; i < chunks; ++i)
        line.arrive(100.0 + i * 0.005, QByteArray(64, char(i & 0x7F)));
    line.run_until(100.0 + chunks * 0.005 - 0.001);
    QVERIFY(line.hooks.replies.empty());
    QCOMPARE(line.buffers.rx_buffered, EngineCore::kRxBufferCap);
    QCOMPARE(line.buffers.rx_buffer.size(), EngineCore::kRxBufferCap);
    // The newest bytes are kept.
    QCOMPARE(line.buffers.rx_buffer.back(), char((chunks - 1) & 0x7F));
    // Once the line pauses, the last 64 KiB are handed over as one reply.
    line.run_until(100.0 + chunks * 0.005 + 0.1);
    QCOMPARE(int(line.hooks.replies.size()), 1);
    QCOMPARE(line.hooks.replies.front().bytes.size(), EngineCore::kRxBufferCap);
}

void TestEngine::cycles_per_page_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("cycle");
    QTest::addColumn<int>("sends_in_10s");
    QTest::newRow("page 0, 500 ms") << 0 << 0.5 << 21;
    QTest::newRow("page 1, 200 ms") << 1 << 0.2 << 51;
    QTest::newRow("page 2, 100 ms") << 2 << 0.1 << 101;
    QTest::newRow("page 5, 1 s") << 5 << 1.0 << 11;
}

void TestEngine::cycles_per_page() {
    QFETCH(int, page);
    QFETCH(double, cycle);
    QFETCH(int, sends_in_10s);
    EngineLine line;
    line.hooks.page = page;
    line.hooks.cycles[page] = cycle;
    line.hooks.enabled = true;
    line.run_until(110.0 + 0.002);  // the first pass comes 1 ms after the flag is set
    QCOMPARE(int(line.hooks.sends.size()), sends_in_10s);
    for (size_t i = 1; i < line.hooks.sends.size(); ++i) {
        const double step = line.hooks.sends[i] - line.hooks.sends[i - 1];
        QVERIFY2(step >= cycle - 1e-9 && step <= cycle + 0.0011, qPrintable(QString::number(step)));
    }
}

void TestEngine::tx_counts_scheduler_firings() {
    EngineLine line;
    line.hooks.page = 1;
    line.hooks.cycles[1] = 0.5;
    line.hooks.enabled = true;
    line.run_until(102.002);
    QCOMPARE(line.buffers.tx_count.load(), 5);  // about 100.0, 100.5, 101.0, 101.5, 102.0
    QCOMPARE(line.hooks.last_tx, 5);
    line.hooks.enabled = false;
    line.run_until(105.0);
    QCOMPARE(line.buffers.tx_count.load(), 5);
}

void TestEngine::reply_arriving_at_page_change_goes_to_new_page() {
    EngineLine line;
    line.hooks.page = 0;
    line.arrive(100.000, QByteArray("12"));
    line.arrive(100.005, QByteArray("34"));
    line.run_until(100.006);
    line.hooks.page = 3;  // the user switches pages while the reply is still arriving
    line.arrive(100.008, QByteArray("56"));
    line.run_until(101.0);
    QCOMPARE(int(line.hooks.replies.size()), 1);
    QCOMPARE(line.hooks.replies.front().page, 3);
    QCOMPARE(line.hooks.replies.front().bytes, QByteArray("123456"));
}

void TestEngine::write_time_zero_sends_on_next_pass() {
    EngineLine line;
    line.hooks.page = 1;
    line.hooks.cycles[1] = 0.5;
    line.hooks.enabled = true;
    line.run_until(100.2);
    QCOMPARE(int(line.hooks.sends.size()), 1);
    line.times.last_write = 0;  // a page accepted a reply: the next request goes out at once
    line.run_until(100.21);
    QCOMPARE(int(line.hooks.sends.size()), 2);
    QVERIFY(line.hooks.sends[1] <= 100.202);
}

// An upgrade packet follows its acknowledgement at once: the command goes out in the pass
// that hands the reply over, with no extra wait.
void TestEngine::accepted_reply_sends_in_the_same_pass() {
    EngineLine line;
    line.hooks.page = 4;
    line.hooks.enabled = true;
    line.hooks.reply_makes_next_due = true;
    line.run_until(100.5);
    QCOMPARE(int(line.hooks.sends.size()), 1);
    line.arrive(100.6, QByteArray("ok"));
    line.run_until(100.7);
    QCOMPARE(int(line.hooks.replies.size()), 1);
    QCOMPARE(int(line.hooks.sends.size()), 2);
    QCOMPARE(line.hooks.sends[1], line.hooks.replies[0].handed);
}

void TestEngine::no_deadline_when_idle() {
    EngineLine line;
    QCOMPARE(line.core.next_deadline(), EngineCore::kNever);
    line.hooks.enabled = true;
    QVERIFY(line.core.next_deadline() < EngineCore::kNever);
}

QTEST_APPLESS_MAIN(TestEngine)
#include "tst_pure_engine.moc"
