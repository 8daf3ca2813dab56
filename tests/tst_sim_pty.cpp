// The simulated sensor on a real pseudo-terminal, opened like a serial port with plain POSIX
// calls. Real time is involved, so every wait has a generous bound and only an upper or
// lower limit that a slow machine cannot break is checked.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>

#include "frames/frames.h"
#include "sim/sim_pty.h"
#include "sim/tty_speed.h"
#include "support/pure/bytes.h"

namespace {

// One end of the line as a program opens it: raw, 8N1, at `baud`.
class Port {
  public:
    Port(const QString& path, int baud) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            return;
        }
        struct termios settings {};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        tcsetattr(fd_, TCSANOW, &settings);
        sim::set_tty_speed(fd_, baud);  // exact, also for rates without a B constant
    }
    ~Port() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    void set_speed(int baud) { sim::set_tty_speed(fd_, baud); }
    void send(const QByteArray& bytes) {
        QCOMPARE(::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())),
                 static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `want` bytes have come or `timeout_ms` has passed; records the arrival
    // time of every chunk.
    QByteArray read(int want, int timeout_ms) {
        QByteArray got;
        arrivals.clear();
        QElapsedTimer timer;
        timer.start();
        while (got.size() < want && timer.elapsed() < timeout_ms) {
            struct pollfd p {
                fd_, POLLIN, 0
            };
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buffer[1024];
                const ssize_t n = ::read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<int>(n));
                    arrivals.push_back(timer.nsecsElapsed() / 1e9);
                }
            }
        }
        return got;
    }

    std::vector<double> arrivals;

  private:
    int fd_ = -1;
};

sim::SimConfig pinned() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    return config;
}

// Waits up to five seconds for the simulator to have framed `requests` requests.
bool wait_for_requests(const sim::SimPty& sensor, int requests) {
    QElapsedTimer timer;
    timer.start();
    while (sensor.stats().requests < requests && timer.elapsed() < 5000) {
        QThread::msleep(10);
    }
    return sensor.stats().requests >= requests;
}

bool wait_for_replies(const sim::SimPty& sensor, int replies) {
    QElapsedTimer timer;
    timer.start();
    while (sensor.stats().replies < replies && timer.elapsed() < 5000) {
        QThread::msleep(10);
    }
    return sensor.stats().replies >= replies;
}

}  // namespace

class TestSimPty : public QObject {
    Q_OBJECT

  private slots:
    void trigger_answered_at_the_sensor_speed();
    void other_speed_gets_no_answer();
    void follows_a_speed_change_to_an_odd_rate();
    void single_wire_echo_comes_before_the_answer();
    void long_answer_is_paced_as_one_burst();
    void answer_to_a_closed_port_is_lost();
    void many_instances_in_one_process();
};

void TestSimPty::trigger_answered_at_the_sensor_speed() {
    sim::SimPty sensor(pinned());
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    Port port(sensor.slave_path(), 9600);
    QVERIFY(port.ok());
    port.send(hex("FF"));
    const QByteArray reply = port.read(4, 3000);
    QCOMPARE(reply.toHex(' '), QByteArray("ff 04 d2 d5"));
    QCOMPARE(sensor.stats().replies, 1);
}

void TestSimPty::other_speed_gets_no_answer() {
    sim::SimPty sensor(pinned());
    QVERIFY(sensor.start());
    Port port(sensor.slave_path(), 19200);
    QVERIFY(port.ok());
    port.send(hex("FF"));
    QVERIFY(wait_for_requests(sensor, 1));
    QVERIFY(port.read(1, 300).isEmpty());
    QCOMPARE(sensor.stats().speed_mismatches, 1);
    QCOMPARE(sensor.stats().replies, 0);
}

// The bootloader answers a speed change at the old speed and then listens at 14400, a rate
// that only the exact speed fields of the terminal can express.
void TestSimPty::follows_a_speed_change_to_an_odd_rate() {
    sim::SimPty sensor(pinned());
    QVERIFY(sensor.start());
    Port port(sensor.slave_path(), 9600);
    QVERIFY(port.ok());
    port.send(frames::adda_frame(0xFF, 0x06, hex("00 90")));  // 14400 / 100
    const QByteArray reply = port.read(12, 3000);
    const QByteArray frame = frames::adda_locate(reply);
    QVERIFY(!frame.isEmpty());
    QCOMPARE(static_cast<std::uint8_t>(frame.at(6)), std::uint8_t(0x86));
    QCOMPARE(sensor.stats().baud, 14400);

    port.set_speed(14400);
    port.send(hex("FF"));
    QCOMPARE(port.read(4, 3000).toHex(' '), QByteArray("ff 04 d2 d5"));
}

void TestSimPty::single_wire_echo_comes_before_the_answer() {
    sim::SimConfig config = pinned();
    config.single_wire_echo = true;
    sim::SimPty sensor(config);
    QVERIFY(sensor.start());
    Port port(sensor.slave_path(), 9600);
    QVERIFY(port.ok());
    const QByteArray request = hex("55 AA 01 01 01");
    port.send(request);
    QCOMPARE(port.read(12, 3000).toHex(' '), (request + hex("55 AA 01 01 04 D2 D7")).toHex(' '));
}

// A 360-byte waveform at 9600 baud takes about 375 ms on a real line; it must not arrive
// much faster, and no pause inside it may reach the 150 ms that would cut it in two.
void TestSimPty::long_answer_is_paced_as_one_burst() {
    // A stalled machine can hold the reader (or the sensor's thread) back for a moment: that
    // opens a pause that the sensor did not make, or lets the answer pile up and arrive in a
    // few large chunks. A pacing fault shows in every attempt.
    double best_pause = 1e9;
    std::size_t most_arrivals = 0;
    for (int attempt = 0; attempt < 3 && (best_pause >= 0.15 || most_arrivals <= 10); ++attempt) {
        sim::SimPty sensor(pinned());
        QVERIFY(sensor.start());
        Port port(sensor.slave_path(), 9600);
        QVERIFY(port.ok());
        port.send(hex("AD DA 00 11 FF 01 31 01 40 00 96 00 00 00 00 39 B2"));
        const QByteArray reply = port.read(360, 10000);
        QCOMPARE(reply.size(), 360);
        QCOMPARE(frames::adda_locate(reply).size(), 360);
        most_arrivals = std::max(most_arrivals, port.arrivals.size());
        // Stalls only lengthen it: the lower bound holds on any machine.
        const double duration = port.arrivals.back() - port.arrivals.front();
        QVERIFY2(duration > 0.3, qPrintable(QString::number(duration)));
        double longest_pause = 0.0;
        for (std::size_t i = 1; i < port.arrivals.size(); ++i)
            longest_pause = std::max(longest_pause, port.arrivals[i] - port.arrivals[i - 1]);
        best_pause = std::min(best_pause, longest_pause);
    }
    QVERIFY2(most_arrivals > 10, qPrintable(QString::number(most_arrivals)));
    QVERIFY2(best_pause < 0.15, qPrintable(QString::number(best_pause)));
}

// A program that closes the port before the answer comes does not find it on reopening;
// nor does it find the frames sent on the sensor's own while the port was closed.
void TestSimPty::answer_to_a_closed_port_is_lost() {
    sim::SimConfig config = pinned();
    config.auto_transmit = sim::AutoTransmit::Distance;
    config.auto_period_ms = 1000000;  // one frame at the start, then none for the test
    config.reply_delay_ms = 200.0;
    sim::SimPty sensor(config);
    QVERIFY(sensor.start());
    {
        Port port(sensor.slave_path(), 9600);
        QVERIFY(port.ok());
        port.send(hex("FF"));
    }
    QVERIFY(wait_for_requests(sensor, 1));
    // The answer falls due while nobody has the port open: the port is opened again only
    // once the sensor has sent it, however late a busy machine lets it run.
    QVERIFY(wait_for_replies(sensor, 2));
    QThread::msleep(200);  // the count comes just before the write
    Port port(sensor.slave_path(), 9600);
    QVERIFY(port.read(1, 300).isEmpty());
    QCOMPARE(sensor.stats().replies, 2);  // the sensor did send both
    port.send(hex("FF"));
    QCOMPARE(port.read(4, 3000).toHex(' '), QByteArray("ff 04 d2 d5"));
}

void TestSimPty::many_instances_in_one_process() {
    QSet<QString> paths;
    for (int i = 0; i < 20; ++i) {
        sim::SimPty sensor(pinned());
        QVERIFY(sensor.slave_path().isEmpty());
        QVERIFY(sensor.start());
        QVERIFY(!sensor.start());  // already running
        QVERIFY(sensor.is_running());
        paths.insert(sensor.slave_path());
        if (i % 5 == 0) {
            sensor.stop();
            sensor.stop();  // harmless
            QVERIFY(!sensor.is_running());
            QVERIFY(sensor.start());  // and again
        }
    }  // destroyed while running
    QVERIFY(!paths.isEmpty());

    // Two at once, each answering on its own line.
    sim::SimPty a(pinned());
    sim::SimConfig other = pinned();
    other.fixed_distance = 500;
    sim::SimPty b(other);
    QVERIFY(a.start());
    QVERIFY(b.start());
    QVERIFY(a.slave_path() != b.slave_path());
    Port pa(a.slave_path(), 9600);
    Port pb(b.slave_path(), 9600);
    pa.send(hex("FF"));
    pb.send(hex("FF"));
    QCOMPARE(pa.read(4, 3000).toHex(' '), QByteArray("ff 04 d2 d5"));
    QCOMPARE(pb.read(4, 3000).toHex(' '), QByteArray("ff 01 f4 f4"));
}

QTEST_GUILESS_MAIN(TestSimPty)
#include "tst_sim_pty.moc"
