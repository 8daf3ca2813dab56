// The window on network ports: a simulated sensor on a pseudo-terminal, served by ser2net on
// loopback (raw TCP and RFC 2217), reached by typing the server's address into the port box.
// Live distance, an upgrade whose speed change reaches the server's line, the server stopped
// in the middle of an upgrade and a resume, the failures to connect with their messages, and
// the port box's short names and remembered addresses.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "app/port_box.h"
#include "app/shell.h"
#include "link/network_backend.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/fake_rfc2217_server.h"
#include "support/pure/test_image.h"
#include "support/ser2net_server.h"

namespace {

constexpr int kConnectTimeoutMs = 1000;

// The line speed set on the pseudo-terminal that ser2net serves (what the server's line runs
// at); 0 when it cannot be read.
int line_speed(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 0;
    termios t{};
    const int ok = ::tcgetattr(fd, &t);
    ::close(fd);
    if (ok != 0)
        return 0;
    switch (cfgetospeed(&t)) {
        case B9600:
            return 9600;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return -1;
    }
}

// A simulated sensor behind ser2net, and the program with `page` showing.
struct Plant {
    explicit Plant(sim::SimConfig config = sim::SimConfig(), int page = 0,
                   int connect_timeout_ms = kConnectTimeoutMs)
        : sensor(config) {
        QString error;
        if (!sensor.start(&error))
            qFatal("simulated sensor did not start: %s", qPrintable(error));
        server = std::make_unique<Ser2NetServer>(sensor.slave_path());
        if (!server->start(&error))
            qFatal("%s", qPrintable(error));
        AppFixture::Options o;
        o.ports = QStringList{QStringLiteral("ttyS0")};
        o.tweak = [connect_timeout_ms](AppEnvironment& env) {
            env.backend_factory = [connect_timeout_ms] {
                return make_port_backend(connect_timeout_ms);
            };
        };
        app = std::make_unique<AppFixture>(o);
        app->go_to_page(page);
    }

    WindowControls& ui() { return app->ui(); }

    // Types `name` into the port box and presses the open button. A network port connects
    // while the window goes on; true once the caption says the port is open.
    bool open(const QString& name, const QString& speed = QStringLiteral("9600")) {
        ui().baudRateBox->setCurrentIndex(ui().baudRateBox->findText(speed));
        ui().portBox->setEditText(name);
        // A failure's warning is closed and kept, so that a failing test ends and says why.
        QString warning;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (QLabel* label = modal->findChild<QLabel*>(QStringLiteral("warningLabel")))
                    warning = label->text();
                modal->close();
            }
        });
        watch.start(10);
        QTest::mouseClick(ui().openPortButton, Qt::LeftButton);
        const bool opened = wait_until(
            [&] {
                return !warning.isEmpty() ||
                       ui().openPortButton->text() == QStringLiteral("关闭串口");
            },
            3 * kConnectTimeoutMs + 5000);
        if (!warning.isEmpty())
            qWarning("%s\n%s", qPrintable(warning), qPrintable(app->console().join('\n')));
        return opened && warning.isEmpty();
    }

    // Writes `image` as `name` in the test's folder and picks it with the upgrade page's file
    // button; false when the file could not be written.
    bool choose_image(const QByteArray& image, const QString& name) {
        const QString path = app->dir() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size())
            return false;
        f.close();
        app->ctx().page<UpgradePage>()->set_file_chooser(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        app->find<QPushButton>("chooseFileButton")->click();
        return true;
    }

    sim::SimPty sensor;
    std::unique_ptr<Ser2NetServer> server;
    std::unique_ptr<AppFixture> app;
};

QLCDNumber* first_display(AppFixture& app) {
    return app.find<QLCDNumber>(QStringLiteral("distanceDisplay1"));
}

}  // namespace

class TestNetworkPorts : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void live_distance_data();
    void live_distance();
    void upgrade_with_speed_change_sets_the_servers_line();
    void server_stopped_during_an_upgrade_then_resumed_data();
    void server_stopped_during_an_upgrade_then_resumed();
    void connection_failures_data();
    void connection_failures();
    void a_host_name_is_looked_up_within_the_connect_time_out_data();
    void a_host_name_is_looked_up_within_the_connect_time_out();
    void addresses_are_remembered_and_shown_short();
    void remembered_list_data();
    void remembered_list();
    void a_flooding_server_is_held_back_without_loss();
    void a_server_that_takes_nothing_is_dropped_with_the_reason();
    void a_speed_change_the_line_cannot_make_data();
    void a_speed_change_the_line_cannot_make();
};

void TestNetworkPorts::live_distance_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void TestNetworkPorts::live_distance() {
    QFETCH(bool, rfc2217);
    sim::SimConfig config;
    config.auto_transmit = sim::AutoTransmit::Distance;
    config.fixed_distance = 1234;
    Plant plant(config);
    const QString name = rfc2217 ? plant.server->rfc2217_name() : plant.server->raw_name();
    QVERIFY2(plant.open(name), qPrintable(plant.app->console().join('\n')));
    QVERIFY(wait_until([&] { return first_display(*plant.app)->intValue() == 1234; }, 10000));
    QVERIFY(plant.app->ctx().serial_link.is_open());
    QVERIFY(plant.ui().portBox->isEnabled());
    QVERIFY(plant.app->close_port());
    QCOMPARE(plant.ui().openPortButton->text(), QStringLiteral("打开串口"));
}

// The upgrade reopens the port at 115200 for the packets and at 9600 after them; over RFC 2217
// each reopen sets the server's line, and the sensor receives the image exactly.
void TestNetworkPorts::upgrade_with_speed_change_sets_the_servers_line() {
    sim::SimConfig config;
    config.paced_output = false;
    Plant plant(config, 4);
    QVERIFY2(plant.open(plant.server->rfc2217_name()), qPrintable(plant.app->console().join('\n')));
    QCOMPARE(line_speed(plant.sensor.slave_path()), 9600);
    const QByteArray image = image_of(12000);
    QVERIFY(plant.choose_image(image, QStringLiteral("speed.bin")));
    plant.app->find<QCheckBox>("speedControlBox")->click();
    plant.app->find<QSlider>("speedSlider")->setValue(2);  // 115200
    plant.app->find<QPushButton>("downloadButton")->click();
    QVERIFY(wait_until([&] { return plant.ui().baudRateBox->currentText() == "115200"; }, 15000));
    QVERIFY(wait_until([&] { return line_speed(plant.sensor.slave_path()) == 115200; }, 5000));
    QLabel* status = plant.app->find<QLabel>("downloadStatusLabel");
    QVERIFY2(wait_until([&] { return status->text() == QStringLiteral("下载成功"); }, 60000),
             qPrintable(status->text()));
    QVERIFY(wait_until([&] { return plant.ui().baudRateBox->currentText() == "9600"; }));
    QVERIFY(wait_until([&] { return line_speed(plant.sensor.slave_path()) == 9600; }, 5000));
    QCOMPARE(plant.sensor.stats().image_sha256, sha(image));
    QVERIFY(plant.app->ctx().serial_link.is_open());
}

void TestNetworkPorts::server_stopped_during_an_upgrade_then_resumed_data() {
    QTest::addColumn<bool>("speed_change");  // the packets go at 115200
    QTest::newRow("at the connection speed") << false;
    QTest::newRow("after a speed change") << true;
}

// A server that goes away is an unplugged adapter: the link closes, the caption returns and the
// running upgrade stops; after a speed change the status line names the speed the bootloader
// listens at. Once the server is back, the port opens again and the upgrade resumes where it
// stopped (its handshake going where the bootloader was left).
void TestNetworkPorts::server_stopped_during_an_upgrade_then_resumed() {
    QFETCH(bool, speed_change);
    sim::SimConfig config;
    config.paced_output = false;
    Plant plant(config, 4);
    QVERIFY(plant.open(plant.server->rfc2217_name()));
    const QByteArray image = image_of(60 * 128);
    QVERIFY(plant.choose_image(image, QStringLiteral("resume.bin")));
    plant.app->find<QComboBox>("packetLengthBox")->setCurrentText(QStringLiteral("128"));
    plant.app->find<QRadioButton>("resumeRadio")->setChecked(true);
    if (speed_change) {
        plant.app->find<QCheckBox>("speedControlBox")->click();
        plant.app->find<QSlider>("speedSlider")->setValue(2);  // 115200
    }
    // The sensor stops answering after ten packets, so that the run is surely still going
    // when the server stops.
    sim::SimFaults faults;
    faults.drop_after_packet = 10;
    plant.sensor.set_faults(faults);
    QPushButton* download = plant.app->find<QPushButton>("downloadButton");
    download->click();
    QVERIFY(wait_until([&] { return plant.sensor.stats().line_dropped; }, 30000));
    plant.server->stop();
    QVERIFY(wait_until(
        [&] { return plant.ui().openPortButton->text() == QStringLiteral("打开串口"); }, 10000));
    QVERIFY(!plant.app->ctx().serial_link.is_open());
    QVERIFY(wait_until([&] { return download->text() == QStringLiteral("下载"); }, 10000));
    QVERIFY(plant.app->wait_console(QStringLiteral("网络连接已断开")));
    QCOMPARE(plant.sensor.stats().packets_received, 10);
    QLabel* status = plant.app->find<QLabel>("downloadStatusLabel");
    QVERIFY2(wait_until(
                 [&] {
                     return status->text().contains(
                                QStringLiteral("传感器可能在 115200 波特率等待")) == speed_change;
                 },
                 5000),
             qPrintable(status->text()));
    QCOMPARE(plant.sensor.stats().baud, speed_change ? 115200 : 9600);

    plant.sensor.set_faults(sim::SimFaults());
    QString error;
    QVERIFY2(plant.server->start(&error), qPrintable(error));
    QVERIFY(plant.open(plant.server->rfc2217_name()));
    download->click();
    QVERIFY2(wait_until([&] { return status->text() == QStringLiteral("下载成功"); }, 60000),
             qPrintable(status->text()));
    QCOMPARE(plant.sensor.stats().image_sha256, sha(image));
    QCOMPARE(plant.sensor.stats().baud, 9600);
    QVERIFY(wait_until([&] { return plant.ui().baudRateBox->currentText() == "9600"; }));
}

void TestNetworkPorts::connection_failures_data() {
    QTest::addColumn<QString>("server");  // refused, silent, full
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << "refused"
                             << "tcp"
                             << "连接被拒绝";
    QTest::newRow("no rfc2217 negotiation") << "silent"
                                            << "rfc2217"
                                            << "服务器未应答RFC 2217协商";
    QTest::newRow("timed out") << "full"
                               << "tcp"
                               << "连接超时";
    QTest::newRow("invalid address") << "none"
                                     << "rfc2217"
                                     << "网络端口地址无效";
}

// Each failure to connect brings up the warning with its reason, and the window goes on
// meanwhile: the port controls are disabled while it connects, and enabled again after.
void TestNetworkPorts::connection_failures() {
    QFETCH(QString, server);
    QFETCH(QString, scheme);
    QFETCH(QString, reason);
    std::unique_ptr<SilentListener> listener;
    quint16 port = 0;
    if (server == QLatin1String("refused")) {
        port = free_loopback_port();
    } else if (server != QLatin1String("none")) {
        listener = std::make_unique<SilentListener>(server == QLatin1String("full"));
        port = listener->port();
        QVERIFY(port != 0);
    }
    const QString name = server == QLatin1String("none")
                             ? QStringLiteral("rfc2217://127.0.0.1")
                             : QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
    AppFixture::Options o;
    o.tweak = [](AppEnvironment& env) {
        env.backend_factory = [] { return make_port_backend(kConnectTimeoutMs); };
    };
    AppFixture app(o);
    QString warning;
    auto answered = answer_next_modal([&warning, &app](QWidget*) {
        warning = app.find<QLabel>(QStringLiteral("warningLabel"))->text();
    });
    // Timer events still arrive while it connects.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    app.ui().portBox->setEditText(name);
    QTest::mouseClick(app.ui().openPortButton, Qt::LeftButton);
    const bool waits = server == QLatin1String("silent") || server == QLatin1String("full");
    if (waits)
        QVERIFY(!app.ui().openPortButton->isEnabled());
    QVERIFY(wait_until([&] { return *answered; }, 3 * kConnectTimeoutMs + 5000));
    QCOMPARE(warning, QStringLiteral("无法打开串口\n") + reason);
    QVERIFY(app.console_has(reason));
    QCOMPARE(app.ui().openPortButton->text(), QStringLiteral("打开串口"));
    QVERIFY(app.ui().openPortButton->isEnabled());
    QVERIFY(app.ui().portBox->isEnabled());
    QVERIFY(!app.ctx().serial_link.is_open());
    if (waits)
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // A failed address is not remembered.
    QVERIFY(port_box::addresses(*app.ui().portBox).isEmpty());
}

void TestNetworkPorts::a_host_name_is_looked_up_within_the_connect_time_out_data() {
    QTest::addColumn<int>("lookup_ms");          // how long the lookup takes
    QTest::addColumn<QStringList>("addresses");  // what it finds
    QTest::addColumn<QString>("reason");         // empty: the port opens
    const QStringList listener{QStringLiteral("127.0.0.1")};
    QTest::newRow("found") << 0 << listener << QString();
    QTest::newRow("found after a while") << 100 << listener << QString();
    // The first address takes no connection: the next one is tried within the same time-out.
    QTest::newRow("second address")
        << 0 << QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")} << QString();
    QTest::newRow("no such host") << 0 << QStringList() << QStringLiteral("找不到主机");
    QTest::newRow("lookup outlasts the time-out") << 5000 << listener << QStringLiteral("连接超时");
}

// The lookup of a host name is part of connecting: a resolver that does not answer within
// the connect time-out gives "timed out" when the time-out is over, not when it answers.
void TestNetworkPorts::a_host_name_is_looked_up_within_the_connect_time_out() {
    QFETCH(int, lookup_ms);
    QFETCH(QStringList, addresses);
    QFETCH(QString, reason);
    constexpr int kTimeoutMs = 300;
    SilentListener listener;  // raw TCP: connected is open
    QVERIFY(listener.port() != 0);
    std::unique_ptr<SerialBackend> backend =
        make_network_backend(kTimeoutMs, [lookup_ms, addresses](const QString& host) {
            QList<QHostAddress> found;
            if (host == QLatin1String("sensor-line.example")) {
                QThread::msleep(static_cast<unsigned long>(lookup_ms));
                for (const QString& a : addresses)
                    found << QHostAddress(a);
            }
            return found;
        });
    PortSettings settings;
    settings.name = QStringLiteral("tcp://sensor-line.example:%1").arg(listener.port());
    PortOpenResult result;
    QElapsedTimer t;
    t.start();
    const bool opened = backend->open(settings, &result);
    const qint64 took = t.elapsed();
    if (reason.isEmpty()) {
        QVERIFY2(opened, qPrintable(result.detail));
        QVERIFY(backend->is_open());
    } else {
        QVERIFY(!opened);
        QCOMPARE(result.failure, PortOpenResult::Failure::Network);
        QCOMPARE(result.detail, reason);
        // Well before the lookup would have answered (a generous margin for a loaded machine).
        if (lookup_ms > 0)
            QVERIFY2(took < kTimeoutMs + 2500, qPrintable(QString::number(took)));
    }
}

// An address that opened is listed after the machine's ports, under its short form with the
// whole name as tooltip, and comes back with the next start from config.ini. The box keeps its
// width.
void TestNetworkPorts::addresses_are_remembered_and_shown_short() {
    sim::SimConfig config;
    Plant plant(config);
    const int width = plant.ui().portBox->width();
    const QString name = plant.server->rfc2217_name();
    QVERIFY(plant.open(name));
    QComboBox* box = plant.ui().portBox;
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemData(0).toString(), QStringLiteral("ttyS0"));
    QCOMPARE(box->itemData(1).toString(), name);
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(box->currentText(), name.mid(QStringLiteral("rfc2217://").size()));
    QCOMPARE(box->toolTip(), name);
    QCOMPARE(box->width(), width);
    QCOMPARE(port_box::selected_name(*box), name);
    QVERIFY(plant.app->close_port());
    save_settings(plant.app->ctx());
    QSettings stored(plant.app->dir() + QStringLiteral("/config.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("network_ports")).toString(), name);

    // The next start lists it after the machine's ports, which come first.
    const QByteArray ini = [&] {
        QFile f(plant.app->dir() + QStringLiteral("/config.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    AppFixture::Options o;
    o.ports = QStringList{QStringLiteral("/dev/pts/7"), QStringLiteral("ttyUSB0")};
    o.start = false;
    AppFixture next(o);
    {
        QFile f(next.dir() + QStringLiteral("/config.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    start_application(next.ctx());
    QComboBox* again = next.ui().portBox;
    QCOMPARE(again->count(), 3);
    QCOMPARE(again->itemText(0), QStringLiteral("pts/7"));
    QCOMPARE(again->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/pts/7"));
    QCOMPARE(again->itemText(1), QStringLiteral("ttyUSB0"));
    QCOMPARE(again->itemData(2).toString(), name);
    QCOMPARE(again->currentIndex(), 0);
}

void TestNetworkPorts::remembered_list_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("after");
    QTest::newRow("first") << ""
                           << "tcp://a:1"
                           << "tcp://a:1";
    QTest::newRow("latest first, each once") << "tcp://a:1 rfc2217://b:2"
                                             << "rfc2217://b:2"
                                             << "rfc2217://b:2 tcp://a:1";
    QTest::newRow("hand-edited list with commas and rubbish")
        << "tcp://a:1, /dev/ttyS0,,rfc2217://b:99999 tcp://c:3"
        << "tcp://d:4"
        << "tcp://d:4 tcp://a:1 tcp://c:3";
    QTest::newRow("at most eight") << "tcp://h:1 tcp://h:2 tcp://h:3 tcp://h:4 tcp://h:5 "
                                      "tcp://h:6 tcp://h:7 tcp://h:8"
                                   << "tcp://h:9"
                                   << "tcp://h:9 tcp://h:1 tcp://h:2 tcp://h:3 tcp://h:4 "
                                      "tcp://h:5 tcp://h:6 tcp://h:7";
}

void TestNetworkPorts::remembered_list() {
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    QFETCH(QString, after);
    QCOMPARE(port_box::stored_text(port_box::remember(port_box::from_stored_text(stored), opened)),
             after);
}

// A server that sends far more than the program reads at once: what waits in the program
// stays capped, TCP holds the rest back, and every byte arrives in order.
void TestNetworkPorts::a_flooding_server_is_held_back_without_loss() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<SerialBackend> port = make_network_backend(kConnectTimeoutMs);
    PortSettings s;
    s.name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    PortOpenResult why;
    QVERIFY2(port->open(s, &why), qPrintable(port_open_text(why, 1)));
    QVERIFY(server.waitForNewConnection(2000));
    QTcpSocket* far = server.nextPendingConnection();
    QByteArray sent;
    for (int i = 0; i < 4 * 1024 * 1024; ++i)
        sent.append(static_cast<char>(i * 31 + i / 4093));
    far->write(sent);
    QByteArray received;
    qint64 most_waiting = 0;
    QVERIFY(wait_until(
        [&] {
            far->flush();
            most_waiting = std::max(most_waiting, port->bytes_available());
            bool error = false;
            received += port->read(16 * 1024, &error);  // a reader slower than the server
            return received.size() >= sent.size();
        },
        60000));
    QVERIFY2(most_waiting <= 2 * 64 * 1024, qPrintable(QString::number(most_waiting)));
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

// A server that never reads: once 64 KiB wait to be sent, the write fails and the server is
// dropped with the reason, instead of the data piling up.
void TestNetworkPorts::a_server_that_takes_nothing_is_dropped_with_the_reason() {
    SilentListener listener;
    std::unique_ptr<SerialBackend> port = make_network_backend(kConnectTimeoutMs);
    PortSettings s;
    s.name = QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port());
    PortOpenResult why;
    QVERIFY2(port->open(s, &why), qPrintable(port_open_text(why, 1)));
    QSignalSpy failed(port.get(), &SerialBackend::failed);
    const QByteArray chunk(16 * 1024, '\x5A');
    qint64 written = 0;
    int refused = 0;
    // The kernel's buffers on both sides take some megabytes first.
    while (written < 512LL * 1024 * 1024 && refused == 0) {
        if (port->write(chunk) < 0)
            ++refused;
        else
            written += chunk.size();
        QCoreApplication::processEvents();
    }
    QCOMPARE(refused, 1);
    QVERIFY(port->bytes_to_write() <= 64 * 1024);
    QVERIFY(!port->is_open());
    QVERIFY(failed.count() == 1 || failed.wait(2000));
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("服务器不接收数据"));
    QCOMPARE(network_reason_text(failed.at(0).at(0).toString(), 1),
             QStringLiteral("the server takes no data"));
}

void TestNetworkPorts::a_speed_change_the_line_cannot_make_data() {
    QTest::addColumn<bool>("raw");  // a raw TCP port (ser2net), else a server that takes 9600 only
    QTest::addColumn<QString>("status");
    QTest::newRow("raw tcp")
        << true << "原始TCP端口（tcp://）不能改变线路速率：请取消“调速”，或改用 rfc2217://";
    QTest::newRow("server refuses the speed")
        << false << "下载成功  （端口不接受 115200 波特率，以 9600 波特率升级）";
}

// The upgrade page with 调速 at 115200 on a line that cannot take it: a raw TCP port refuses
// the start and the sensor hears nothing; a server that refuses the speed is asked before the
// bootloader, which therefore never moves, and the image goes at 9600.
void TestNetworkPorts::a_speed_change_the_line_cannot_make() {
    QFETCH(bool, raw);
    QFETCH(QString, status);
    sim::SimConfig config;
    config.paced_output = false;
    Plant plant(config, 4);
    std::unique_ptr<FakeRfc2217Server> fake;
    QString name = plant.server->raw_name();
    if (!raw) {
        plant.server->stop();
        fake = std::make_unique<FakeRfc2217Server>(plant.sensor.slave_path());
        QString error;
        QVERIFY2(fake->start(&error), qPrintable(error));
        name = fake->name();
    }
    QVERIFY2(plant.open(name), qPrintable(plant.app->console().join('\n')));
    const QByteArray image = image_of(3000);
    QVERIFY(plant.choose_image(image, QStringLiteral("fixed.bin")));
    plant.app->find<QCheckBox>("speedControlBox")->click();
    plant.app->find<QSlider>("speedSlider")->setValue(2);  // 115200
    plant.app->find<QPushButton>("downloadButton")->click();
    QLabel* label = plant.app->find<QLabel>("downloadStatusLabel");
    QVERIFY2(wait_until([&] { return label->text() == status; }, 60000), qPrintable(label->text()));
    QCOMPARE(plant.ui().baudRateBox->currentText(), QStringLiteral("9600"));
    QCOMPARE(plant.sensor.stats().baud, 9600);
    if (raw) {
        QCOMPARE(plant.sensor.stats().requests, 0);
    } else {
        QCOMPARE(plant.sensor.stats().image_sha256, sha(image));
        QCOMPARE(fake->line_speed(), 9600);
    }
}

QTEST_MAIN(TestNetworkPorts)
#include "tst_network_ports.moc"
