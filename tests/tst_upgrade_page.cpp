// The upgrade page in the whole program against the simulated sensor on a pseudo-terminal:
// choosing an image, upgrading (with and without a speed change), stopping and resuming, a
// refused handshake, the version query, a lost line and the page's own rules.
#include <QCryptographicHash>
#include <QtTest>
#include <atomic>

#include "app/app_environment.h"
#include "frames/frames.h"
#include "link/serial_backend.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pure/test_image.h"

namespace {

// The real port, except that opening at the speed `refused` holds fails (0: none), as an
// adapter that refuses a speed would.
class RefusingBackend : public SerialBackend {
  public:
    explicit RefusingBackend(std::shared_ptr<std::atomic<int>> refused)
        : inner_(make_qt_serial_backend()), refused_(std::move(refused)) {
        connect(inner_.get(), &SerialBackend::ready_read, this, &SerialBackend::ready_read);
        connect(inner_.get(), &SerialBackend::failed, this, &SerialBackend::failed);
    }
    bool open(const PortSettings& settings, PortOpenResult* result) override {
        if (settings.baud == refused_->load()) {
            if (result)
                *result = PortOpenResult::failed(PortOpenResult::Failure::BadSpeed, settings.name,
                                                 QString::number(settings.baud));
            return false;
        }
        return inner_->open(settings, result);
    }
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    QString port_name() const override { return inner_->port_name(); }
    qint32 baud_rate() const override { return inner_->baud_rate(); }
    PortSettings reported_settings() const override { return inner_->reported_settings(); }
    qint64 bytes_available() override { return inner_->bytes_available(); }
    QByteArray read_all(bool* error) override { return inner_->read_all(error); }
    QByteArray read(qint64 count, bool* error) override { return inner_->read(count, error); }
    qint64 write(const QByteArray& bytes) override { return inner_->write(bytes); }
    bool wait_for_ready_read(int msecs) override { return inner_->wait_for_ready_read(msecs); }
    bool clear_input() override { return inner_->clear_input(); }

  private:
    std::unique_ptr<SerialBackend> inner_;
    std::shared_ptr<std::atomic<int>> refused_;
};

// Each answer leaves in one write: at 9600 baud an answer takes over 10 ms on the line, and a
// late wake-up of the simulator's thread on a loaded machine would otherwise open a pause in
// it as long as the page's quiet gap, which cuts it in two (an answer cut in two is not
// recognised, and the step runs out of attempts). These tests are about the upgrade, not
// about the line's pacing.
sim::SimConfig at_speed(sim::SimConfig config, const QString& speed) {
    config.baud = speed.toInt();
    config.paced_output = false;
    return config;
}

// The simulated sensor (listening at `speed`) and the program with page 4 showing, its port
// open at that speed.
struct Bench {
    explicit Bench(const sim::SimConfig& config = sim::SimConfig(),
                   const QString& speed = QStringLiteral("115200"))
        : sensor(at_speed(config, speed)) {
        QString error;
        started = sensor.start(&error);
        AppFixture::Options o;
        o.ports = QStringList{sensor.slave_path()};
        o.tweak = [refused = refused_speed](AppEnvironment& env) {
            env.backend_factory = [refused] { return std::make_unique<RefusingBackend>(refused); };
        };
        app = std::make_unique<AppFixture>(o);
        app->go_to_page(4);
        opened = started && app->open_port(sensor.slave_path(), speed);
    }

    // Chooses `image` as the file the dialog returns.
    QString choose(const QString& name, const QByteArray& image) {
        const QString path = app->dir() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(image);
        f.close();
        app->ctx().page<UpgradePage>()->set_file_chooser(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        app->find<QPushButton>("chooseFileButton")->click();
        return path;
    }

    WindowControls& ui() { return app->ui(); }
    // The page's controls used most, by object name.
    QPushButton* download() const { return app->find<QPushButton>("downloadButton"); }
    QLabel* status() const { return app->find<QLabel>("downloadStatusLabel"); }
    QProgressBar* progress() const { return app->find<QProgressBar>("downloadProgressBar"); }
    QCheckBox* speed_box() const { return app->find<QCheckBox>("speedControlBox"); }
    QSlider* speed_slider() const { return app->find<QSlider>("speedSlider"); }
    bool wait_status(const QString& text, int ms = 30000) {
        return wait_until([&] { return status()->text() == text; }, ms);
    }

    sim::SimPty sensor;
    std::shared_ptr<std::atomic<int>> refused_speed = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<AppFixture> app;
    bool started = false;
    bool opened = false;
};

}  // namespace

class TestUpgradePage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void full_upgrade();
    void upgrade_with_speed_change();
    void stop_and_resume();
    void lost_answers_and_a_dropped_line_resume_to_the_exact_image();
    void refused_handshake_data();
    void refused_handshake();
    void version_query();
    void status_queued_before_a_click_does_not_undo_it();
    void refused_starts_data();
    void refused_starts();
    void slider_follows_the_tick();
    void lost_line_ends_the_run();
    void ending_after_speed_change_data();
    void ending_after_speed_change();
};

void TestUpgradePage::full_upgrade() {
    Bench b;
    QVERIFY(b.opened);
    const QByteArray image = image_of(20 * 1024 + 77);
    const QString path = b.choose(QStringLiteral("firmware.bin"), image);
    QCOMPARE(b.app->find<QLineEdit>("firmwarePathEdit")->text(), path);
    QCOMPARE(b.app->ctx().page<UpgradePage>()->firmware_folder(), b.app->dir());

    b.download()->click();
    QCOMPARE(b.download()->text(), QStringLiteral("停止"));
    QVERIFY2(b.wait_status(QStringLiteral("下载成功")), qPrintable(b.status()->text()));
    QCOMPARE(b.download()->text(), QStringLiteral("下载"));
    QVERIFY(wait_until([&] { return b.progress()->value() == 100; }));
    auto* elapsed = b.app->find<QLabel>("elapsedTimeLabel");
    QVERIFY(elapsed);
    QVERIFY(wait_until([&] { return elapsed->text().endsWith(QStringLiteral(" 秒")); }));
    QVERIFY(elapsed->text().startsWith(QStringLiteral("烧录耗时：")));
    const sim::SimStats stats = b.sensor.stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_name, QStringLiteral("firmware.bin"));
    QCOMPARE(stats.image_sha256, sha(image));
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

void TestUpgradePage::upgrade_with_speed_change() {
    Bench b(sim::SimConfig(), QStringLiteral("9600"));
    QVERIFY(b.opened);
    const QByteArray image = image_of(6000);
    b.choose(QStringLiteral("speed.bin"), image);
    b.speed_box()->click();  // "调速"
    QVERIFY(b.speed_slider()->isEnabled());
    b.speed_slider()->setValue(2);  // "高": 115200
    b.download()->click();
    QVERIFY(wait_until([&] { return b.ui().baudRateBox->currentText() == "115200"; }, 10000));
    QCOMPARE(b.app->ctx().serial_link.open_baud_rate(), 115200);
    QVERIFY2(b.wait_status(QStringLiteral("下载成功")), qPrintable(b.status()->text()));
    // Back at the user's speed, and the box shows it.
    QVERIFY(wait_until([&] { return b.ui().baudRateBox->currentText() == "9600"; }));
    QCOMPARE(b.app->ctx().serial_link.open_baud_rate(), 9600);
    QCOMPARE(b.sensor.stats().image_sha256, sha(image));
    QCOMPARE(b.sensor.stats().baud, 9600);
}

void TestUpgradePage::stop_and_resume() {
    Bench b(sim::SimConfig(), QStringLiteral("9600"));
    QVERIFY(b.opened);
    const QByteArray image = image_of(40 * 128);
    b.choose(QStringLiteral("resume.bin"), image);
    b.app->find<QComboBox>("packetLengthBox")->setCurrentText(QStringLiteral("128"));
    b.app->find<QRadioButton>("resumeRadio")->setChecked(true);  // "续存"
    // The sensor takes ten packets and then answers no more, so that the run is still going
    // (its packet repeated for ten half-second cycles) when the stop comes, however late the
    // GUI thread sees the progress.
    sim::SimFaults faults;
    faults.drop_after_packet = 10;
    b.sensor.set_faults(faults);
    b.download()->click();
    QVERIFY(wait_until([&] { return b.sensor.stats().line_dropped; }, 30000));
    QVERIFY(wait_until([&] { return b.progress()->value() == 25; }));
    b.download()->click();  // "停止"
    QCOMPARE(b.status()->text(), QStringLiteral("已停止"));
    QCOMPARE(b.download()->text(), QStringLiteral("下载"));
    QCOMPARE(b.sensor.stats().packets_received, 10);

    b.sensor.set_faults(sim::SimFaults());  // the sensor answers again
    b.download()->click();
    QVERIFY2(b.wait_status(QStringLiteral("下载成功"), 60000), qPrintable(b.status()->text()));
    QCOMPARE(b.sensor.stats().image_sha256, sha(image));
    QVERIFY(b.sensor.stats().handshakes >= 2);  // a slow answer may cost a repeated handshake
}

// Every 10th answer lost, then the line drops after a packet: the run ends by itself. The line
// comes back (answers still lost now and then) and a resumed upgrade leaves the sensor with
// the image byte for byte.
void TestUpgradePage::lost_answers_and_a_dropped_line_resume_to_the_exact_image() {
    Bench b;
    QVERIFY(b.opened);
    const QByteArray image = image_of(32 * 1024 + 77);
    b.choose(QStringLiteral("lossy.bin"), image);
    b.app->find<QRadioButton>("resumeRadio")->setChecked(true);
    sim::SimFaults faults;
    faults.lose_every = 10;
    faults.drop_after_packet = 12;
    b.sensor.set_faults(faults);
    b.download()->click();
    QVERIFY(wait_until([&] { return b.sensor.stats().line_dropped; }, 60000));
    // Ten unanswered attempts of half a second each end the run.
    QVERIFY2(wait_until([&] { return b.download()->text() == QStringLiteral("下载"); }, 60000),
             qPrintable(b.status()->text()));
    const int held = b.sensor.stats().packets_received;
    QCOMPARE(held, 12);

    faults.drop_after_packet = 0;
    b.sensor.set_faults(faults);
    b.download()->click();
    QVERIFY2(b.wait_status(QStringLiteral("下载成功"), 120000), qPrintable(b.status()->text()));
    const sim::SimStats stats = b.sensor.stats();
    QVERIFY(stats.image_complete);
    QCOMPARE(stats.image_sha256, sha(image));
    QVERIFY(stats.lost_replies > 0);
    QVERIFY(stats.handshakes >= 2);
}

void TestUpgradePage::refused_handshake_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");
    QTest::newRow("file too small") << 0x11 << QStringLiteral("握手失败   状态码：11  文件过小");
    // A code the table lacks shows with the text of 0xFF.
    QTest::newRow("unknown code") << 0x42 << QStringLiteral("握手失败   状态码：42  其他错误");
}

void TestUpgradePage::refused_handshake() {
    QFETCH(int, code);
    QFETCH(QString, line);
    Bench b;
    QVERIFY(b.opened);
    sim::SimFaults faults;
    faults.refuse_handshake = code;
    b.sensor.set_faults(faults);
    b.choose(QStringLiteral("small.bin"), image_of(300));
    b.download()->click();
    QVERIFY2(b.wait_status(line, 60000), qPrintable(b.status()->text()));
    QCOMPARE(b.download()->text(), QStringLiteral("下载"));
    QVERIFY(wait_until([&] { return b.sensor.stats().handshakes == 100; }));
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().handshakes, 100);  // and no more
}

void TestUpgradePage::version_query() {
    sim::SimConfig config;
    config.version_text = "V1.2";
    Bench b(config);
    QVERIFY(b.opened);
    auto* query = b.app->find<QPushButton>("queryVersionButton");
    auto* version = b.app->find<QLabel>("versionLabel");
    QVERIFY(query && version);
    query->click();
    QCOMPARE(query->text(), QStringLiteral("停止"));
    QVERIFY(wait_until([&] { return version->text() == QStringLiteral("V1.2"); }));
    QCOMPARE(query->text(), QStringLiteral("查询"));
}

// A reply handled in the link thread just before a click leaves its status queued for the
// window while the click shows its own; the older one must not put the buttons back.
void TestUpgradePage::status_queued_before_a_click_does_not_undo_it() {
    Bench b;
    QVERIFY(b.opened);
    const QByteArray image = image_of(3000);
    b.choose(QStringLiteral("queued.bin"), image);
    QByteArray identity("BOOTLOADER");
    identity.append(QByteArray(16 - identity.size(), '\0'));
    const QByteArray version_answer =
        frames::adda_frame(0xFF, 0x84, identity + QByteArray("V9.9") + QByteArray(9, '\0'));
    // A query first, so that a late version answer is one the page takes.
    auto* query = b.app->find<QPushButton>("queryVersionButton");
    query->click();
    QVERIFY(wait_until([&] { return query->text() == QStringLiteral("查询"); }));
    UpgradePage* page = b.app->ctx().page<UpgradePage>();
    QVERIFY(b.app->ctx().link->run_sync([&] { page->reply_framed(version_answer); }));
    b.download()->click();
    QCOMPARE(b.download()->text(), QStringLiteral("停止"));
    QCoreApplication::processEvents();  // the status queued before the click arrives now
    QCOMPARE(b.download()->text(), QStringLiteral("停止"));
    QCOMPARE(b.app->find<QLabel>("versionLabel")->text(), QStringLiteral("V9.9"));
    QVERIFY2(b.wait_status(QStringLiteral("下载成功")), qPrintable(b.status()->text()));
    QCOMPARE(b.sensor.stats().image_sha256, sha(image));
}

void TestUpgradePage::refused_starts_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::newRow("no file") << true << false << "255" << QStringLiteral("请选择文件");
    QTest::newRow("port closed") << false << true << "255" << QStringLiteral("串口打开失败");
    QTest::newRow("address not a number")
        << true << true << "0x1F" << QStringLiteral("下载地址 0-255：0x1F");
}

void TestUpgradePage::refused_starts() {
    QFETCH(bool, open);
    QFETCH(bool, file);
    QFETCH(QString, address);
    QFETCH(QString, line);
    Bench b;
    QVERIFY(b.opened);
    if (!open)
        QVERIFY(b.app->close_port());
    if (file)
        b.choose(QStringLiteral("x.bin"), image_of(100));
    b.app->find<QLineEdit>("downloadAddressEdit")->setText(address);
    b.download()->click();
    QCOMPARE(b.status()->text(), line);
    QCOMPARE(b.download()->text(), QStringLiteral("下载"));
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().requests, 0);
}

void TestUpgradePage::slider_follows_the_tick() {
    AppFixture app;
    auto* tick = app.find<QCheckBox>("speedControlBox");
    auto* slider = app.find<QSlider>("speedSlider");
    QVERIFY(tick && slider);
    QVERIFY(!tick->isChecked());
    QVERIFY(!slider->isEnabled());
    tick->click();
    QVERIFY(slider->isEnabled());
    tick->click();
    QVERIFY(!slider->isEnabled());
}

void TestUpgradePage::lost_line_ends_the_run() {
    Bench b(sim::SimConfig(), QStringLiteral("9600"));
    QVERIFY(b.opened);
    b.choose(QStringLiteral("lost.bin"), image_of(30 * 1024));
    b.speed_box()->click();
    b.speed_slider()->setValue(2);
    b.download()->click();
    QVERIFY(wait_until([&] { return b.progress()->value() >= 10; }, 30000));
    QCOMPARE(b.ui().baudRateBox->currentText(), QStringLiteral("115200"));
    b.sensor.stop();  // the adapter is pulled
    QVERIFY(wait_until([&] { return b.download()->text() == QStringLiteral("下载"); }, 15000));
    // Stopped; the bootloader was left at the upgrade's speed, and the line's end says why.
    QVERIFY(wait_until([&] { return b.status()->text().contains(QStringLiteral("串口异常")); }));
    QVERIFY2(
        b.status()->text().startsWith(QStringLiteral("已停止  传感器可能在 115200 波特率等待")),
        qPrintable(b.status()->text()));
    QCOMPARE(b.ui().baudRateBox->currentText(), QStringLiteral("9600"));
    QVERIFY(!b.app->ctx().serial_link.is_open());
    QCOMPARE(b.ui().openPortButton->text(), QStringLiteral("打开串口"));
}

void TestUpgradePage::ending_after_speed_change_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("open");  // the port afterwards: open at 57600, or closed
    QTest::newRow("stop") << "stop" << QStringLiteral("已停止") << true;
    QTest::newRow("packet refused") << "refuse" << QStringLiteral("下载失败") << true;
    QTest::newRow("stop, the adapter refuses the user's speed")
        << "stop, refused" << QStringLiteral("已停止") << false;
}

void TestUpgradePage::ending_after_speed_change() {
    QFETCH(QString, ending);
    QFETCH(QString, line);
    QFETCH(bool, open);
    // From 57600 rather than 9600: a short answer crosses the line in 2 ms, so a busy machine
    // hardly ever splits it at the quiet gap (an answer split in two is not recognised).
    Bench b(sim::SimConfig(), QStringLiteral("57600"));
    QVERIFY(b.opened);
    if (ending == "refuse") {
        sim::SimFaults faults;
        faults.refuse_packet = 0x09;
        faults.refuse_packet_number = 3;
        b.sensor.set_faults(faults);
    }
    b.choose(QStringLiteral("end.bin"), image_of(30 * 1024));
    b.speed_box()->click();
    b.speed_slider()->setValue(2);  // 115200
    b.download()->click();
    if (ending != "refuse") {
        QVERIFY2(wait_until([&] { return b.progress()->value() >= 10; }, 30000),
                 qPrintable(b.status()->text()));
        QCOMPARE(b.ui().baudRateBox->currentText(), QStringLiteral("115200"));
        if (ending == "stop, refused")
            b.refused_speed->store(57600);
        b.download()->click();  // "停止"
    }
    QVERIFY2(wait_until([&] { return b.status()->text().startsWith(line); }, 30000),
             qPrintable(b.status()->text()));
    QCOMPARE(b.download()->text(), QStringLiteral("下载"));
    QCOMPARE(b.sensor.stats().baud, 115200);  // the speed change took place
    // The box shows the user's speed; the port runs at it, or the link has ended.
    QVERIFY(wait_until([&] { return b.ui().baudRateBox->currentText() == "57600"; }));
    if (open) {
        QCOMPARE(b.app->ctx().serial_link.open_baud_rate(), 57600);
        QCOMPARE(b.ui().openPortButton->text(), QStringLiteral("关闭串口"));
    } else {
        QVERIFY(wait_until(
            [&] { return b.ui().openPortButton->text() == QStringLiteral("打开串口"); }));
        QVERIFY(!b.app->ctx().serial_link.is_open());
    }
}

QTEST_MAIN(TestUpgradePage)
#include "tst_upgrade_page.moc"
