// The link engine's rules under virtual time: framing by the quiet gap, the scheduler's cycle
// per client, the counters, the hand-off to the client current at that moment and the effects
// the engine carries out for a client; framing by structure for a client that gives a stream
// layout (a sensor that sends on its own).
#include <QtTest>
#include <cmath>
#include <map>
#include <vector>

#include "link/engine_core.h"
#include "sim/sensor_frames.h"
#include "support/pure/virtual_line.h"

using Chunks = QList<QByteArray>;
using Frames = QList<QByteArray>;

namespace {

struct Reply {
    double time;    // time stamp the log entry carries (last chunk's arrival)
    double handed;  // virtual time of the hand-off
    int page;       // the page whose client took it
    QByteArray bytes;
};

class FakeHost;

// The link client of one page: it records its steps and returns what the test asks for.
class FakeClient : public LinkClient {
  public:
    FakeHost* host = nullptr;
    int page = 0;
    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double previous) const override;
    double gap_seconds() const override;
    double reply_hold_seconds() const override;
    stream_frames::StreamLayout stream_layout() const override;
};

class FakeHost : public EngineHost {
  public:
    FakeHost() {
        for (int p = 0; p < 6; ++p) {
            clients[p].host = this;
            clients[p].page = p;
        }
    }

    int page = 0;
    bool enabled = false;
    std::map<int, double> cycles{{0, 0.5}, {1, 0.5}, {2, 0.1}, {3, 0.1}, {4, 1.0}, {5, 1.0}};
    std::map<int, double> gaps{{0, 0.01}, {1, 0.01}, {2, 0.01}, {3, 0.01}, {4, 0.01}, {5, 0.15}};
    FakeClient clients[6];
    double* clock = nullptr;
    std::vector<double> sends;     // the cycles the current client was asked for
    std::vector<QByteArray> sent;  // the send effects the engine carried out
    std::vector<Reply> replies;
    int last_rx = 0, last_tx = 0;
    QByteArray command;  // what a client's cycle sends
    bool reply_makes_next_due = false;
    double hold = 0.0;                   // how long a reply may hold the cycle back
    stream_frames::StreamLayout layout;  // every page's stream layout

    LinkClient* client() const override { return const_cast<FakeClient*>(&clients[page]); }
    bool send_enabled() const override { return enabled; }
    void send(const QByteArray& bytes) override { sent.push_back(bytes); }
    void counters_changed(int rx, int tx) override {
        last_rx = rx;
        last_tx = tx;
    }
    void log_reply(double t, const QByteArray& b) override {
        replies.push_back({t, *clock, -1, b});
    }
    void console(const QString&) override {}
};

LinkEffects FakeClient::cycle_due() {
    host->sends.push_back(*host->clock);
    return LinkEffects::sending(host->command);
}

LinkEffects FakeClient::reply_framed(const QByteArray&) {
    host->replies.back().page = page;
    LinkEffects effects;
    // As a client does when a reply lets its next command go.
    effects.next_cycle_now = host->reply_makes_next_due;
    return effects;
}

double FakeClient::cycle_seconds(double) const {
    return host->cycles.at(page);
}

double FakeClient::gap_seconds() const {
    return host->gaps.at(page);
}

double FakeClient::reply_hold_seconds() const {
    return host->hold;
}

stream_frames::StreamLayout FakeClient::stream_layout() const {
    return host->layout;
}

struct HostHolder {
    FakeHost hooks;
};

// The core with the fake host, driven as the threaded shell drives it.
class EngineLine : public HostHolder, public VirtualLine {
  public:
    EngineLine() : VirtualLine(hooks) { hooks.clock = &now; }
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
    void reply_holds_the_cycle_data();
    void reply_holds_the_cycle();
    void send_effects_are_carried_out_data();
    void send_effects_are_carried_out();
    void no_client_keeps_the_last_cycle();
    void no_deadline_when_idle();
    void stream_that_never_falls_quiet();
    void framing_by_structure_data();
    void framing_by_structure();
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

void TestEngine::reply_holds_the_cycle_data() {
    QTest::addColumn<double>("hold");
    QTest::addColumn<double>("last_byte");    // bytes every 2 ms from 100.095 to here
    QTest::addColumn<double>("second_send");  // when the next cycle went out
    QTest::addColumn<bool>("reply_first");    // a reply was handed over before it
    QTest::addColumn<int>("first_reply");     // bytes of the first reply
    // The cycle is 0.1 s from the first send at 100.001; the reply starts 6 ms before its end.
    QTest::newRow("no hold: the cycle ends on time") << 0.0 << 100.105 << 100.101 << false << 6;
    QTest::newRow("hold: the cycle ends with the reply's hand-off")
        << 0.05 << 100.105 << 100.115 << true << 6;
    QTest::newRow("hold: a reply waiting for its quiet gap")
        << 0.05 << 100.097 << 100.107 << true << 2;
    // A line that never falls quiet: at the end of the hold, what came is the reply.
    QTest::newRow("hold: bounded from the reply's first byte")
        << 0.049 << 100.295 << 100.144 << true << 25;
}

// A client whose cycle is its reply time-out takes an answer that began within the time-out:
// the next cycle waits while the answer is still arriving, but never more than the hold after
// its first byte (a line that never falls quiet does not stop the cycles, nor run into the
// next cycle's reply).
void TestEngine::reply_holds_the_cycle() {
    QFETCH(double, hold);
    QFETCH(double, last_byte);
    QFETCH(double, second_send);
    QFETCH(bool, reply_first);
    QFETCH(int, first_reply);
    EngineLine line;
    line.hooks.page = 2;
    line.hooks.cycles[2] = 0.1;
    line.hooks.hold = hold;
    line.hooks.enabled = true;
    int bytes = 0;
    for (double t = 100.095; t <= last_byte + 1e-9; t += 0.002, ++bytes)
        line.arrive(t, QByteArray(1, char(bytes)));
    line.run_until(100.35);
    QVERIFY(line.hooks.sends.size() >= 2);
    QCOMPARE(line.hooks.sends[0], 100.001);
    QVERIFY2(std::abs(line.hooks.sends[1] - second_send) < 0.0015,
             qPrintable(QString::number(line.hooks.sends[1], 'f', 4)));
    QVERIFY(!line.hooks.replies.empty());
    const Reply& first = line.hooks.replies.front();
    QCOMPARE(first.handed <= line.hooks.sends[1], reply_first);
    QCOMPARE(first.bytes.size(), first_reply);
    QCOMPARE(first.page, 2);  // taken by the client, not only logged
}

void TestEngine::send_effects_are_carried_out_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("a command goes out every cycle") << QByteArray("\xFF");
    // A client with nothing to send (an empty trigger command) still has its cycles counted.
    QTest::newRow("an empty command sends nothing") << QByteArray();
}

void TestEngine::send_effects_are_carried_out() {
    QFETCH(QByteArray, command);
    EngineLine line;
    line.hooks.page = 1;
    line.hooks.cycles[1] = 0.5;
    line.hooks.command = command;
    line.hooks.enabled = true;
    line.run_until(101.002);
    QCOMPARE(line.buffers.tx_count.load(), 3);
    QCOMPARE(int(line.hooks.sends.size()), 3);
    if (command.isEmpty()) {
        QVERIFY(line.hooks.sent.empty());
    } else {
        QCOMPARE(int(line.hooks.sent.size()), 3);
        for (const QByteArray& bytes : line.hooks.sent)
            QCOMPARE(bytes, command);
    }
}

// Between two clients (none current): the cycle of the last run stays, nothing is asked for.
class NoClientHost : public FakeHost {
  public:
    LinkClient* client() const override { return nullptr; }
};

void TestEngine::no_client_keeps_the_last_cycle() {
    LinkTimes tick;
    LinkBuffers buffers;
    NoClientHost host;
    double now = 100.0;
    host.clock = &now;
    host.enabled = true;
    EngineCore core(tick, buffers, host, [&now] { return now; });
    tick.last_cycle = 0.25;
    tick.last_write = 100.0;
    QCOMPARE(core.next_deadline(), 100.25);
    now = 100.25;
    core.pass([] { return QByteArray("x"); });
    now = 100.3;
    core.pass([] { return QByteArray(); });
    QCOMPARE(buffers.tx_count.load(), 1);  // the cycle still counts
    QVERIFY(host.sends.empty());
    QVERIFY(host.sent.empty());
    QCOMPARE(int(host.replies.size()), 1);  // logged, though no client takes it
}

void TestEngine::no_deadline_when_idle() {
    EngineLine line;
    QCOMPARE(line.core.next_deadline(), EngineCore::kNever);
    line.hooks.enabled = true;
    QVERIFY(line.core.next_deadline() < EngineCore::kNever);
}

// A sensor sending a distance frame every 2 ms never leaves a 10 ms gap: each frame is still
// handed over the moment it is complete, each counted.
void TestEngine::stream_that_never_falls_quiet() {
    EngineLine line;
    line.hooks.layout = stream_frames::layout_of_mode(0, {}, false);
    const int count = 500;
    for (int i = 0; i < count; ++i)
        line.arrive(100.0 + i * 0.002, sim::distance_frame(1000 + i));
    line.run_until(101.5);
    QCOMPARE(int(line.hooks.replies.size()), count);
    for (int i = 0; i < count; ++i) {
        const Reply& r = line.hooks.replies[std::size_t(i)];
        QCOMPARE(r.bytes, sim::distance_frame(1000 + i));
        QCOMPARE(r.page, 0);
        QCOMPARE(r.handed, 100.0 + i * 0.002);  // not a gap later
    }
    QCOMPARE(line.buffers.rx_count.load(), count);
    QCOMPARE(line.hooks.last_rx, count);
    QCOMPARE(line.buffers.rx_buffered, 0);
}

void TestEngine::framing_by_structure_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Chunks>("chunks");  // one each millisecond
    QTest::addColumn<Frames>("frames");  // handed to the client, in order

    const auto d = [](int v) { return sim::distance_frame(v); };
    const int values[4] = {100, 200, 300, 400};
    const QByteArray four = sim::four_distance_frame(values);
    QTest::newRow("split across passes")
        << 0
        << Chunks{d(100).left(1), d(100).mid(1, 2), d(100).mid(3) + d(200).left(3), d(200).mid(3)}
        << Frames{d(100), d(200)};
    QTest::newRow("several frames in one chunk")
        << 0 << Chunks{d(1) + d(2) + d(3)} << Frames{d(1), d(2), d(3)};
    QTest::newRow("noise between frames")
        << 0
        << Chunks{QByteArray::fromHex("0012") + d(5), QByteArray::fromHex("AB") + d(6),
                  QByteArray::fromHex("55")}
        << Frames{d(5), d(6)};
    QTest::newRow("a bad check is skipped")
        << 0 << Chunks{QByteArray::fromHex("FF04D2D6") + d(7)} << Frames{d(7)};
    QTest::newRow("a frame cut off as the line falls quiet")
        << 0 << Chunks{d(9) + d(10).left(3)} << Frames{d(9)};
    QTest::newRow("four-channel frames split")
        << 4 << Chunks{four.left(6), four.mid(6) + four.left(2), four.mid(2)} << Frames{four, four};
}

// Frames found by structure, whatever the chunks; the traffic log gets every byte in its
// order (frames and what was skipped), and only frames are counted.
void TestEngine::framing_by_structure() {
    QFETCH(int, mode);
    QFETCH(Chunks, chunks);
    QFETCH(Frames, frames);

    EngineLine line;
    line.hooks.layout = stream_frames::layout_of_mode(mode, {}, false);
    QByteArray all;
    for (int i = 0; i < chunks.size(); ++i) {
        line.arrive(100.0 + i * 0.001, chunks[i]);
        all += chunks[i];
    }
    line.run_until(101.0);

    Frames handed;
    QByteArray logged;
    for (const Reply& r : line.hooks.replies) {
        if (r.page >= 0)
            handed << r.bytes;
        logged += r.bytes;
    }
    QCOMPARE(handed, frames);
    QCOMPARE(logged.toHex(' '), all.toHex(' '));
    QCOMPARE(line.buffers.rx_count.load(), frames.size());
    QCOMPARE(line.buffers.rx_buffered, 0);
}

QTEST_APPLESS_MAIN(TestEngine)
#include "tst_pure_engine.moc"
