// The upgrade page in the whole program against the simulated sensor on a pseudo-terminal:
// choosing an image, upgrading (with and without a speed change), stopping and resuming, a
// refused handshake, the version query, a lost line and the page's own rules.
#include <QCryptographicHash>
#include <QtTest>
#include <atomic>

#include "app/app_environment.h"
#include "link/serial_backend.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

QByteArray image_of(int size) {
    QByteArray image;
    for (int i = 0; i < size; ++i)
        image.append(static_cast<char>((i * 151 + i / 97) & 0xFF));
    return image;
}

QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The real port, except that opening at the speed `refused` holds fails (0: none), as an
// adapter that refuses a speed would.
class RefusingBackend : public SerialBackend {
  public:
    explicit RefusingBackend(std::shared_ptr<std::atomic<int>> refused)
        : inner_(make_qt_serial_backend()), refused_(std::move(refused)) {
        connect(inner_.get(), &SerialBackend::ready_read, this, &SerialBackend::ready_read);
        connect(inner_.get(), &SerialBackend::failed, this, &SerialBackend::failed);
    }
    bool open(const PortSettings& settings, QString* why) override {
        if (settings.baud == refused_->load()) {
            if (why)
                *why = QStringLiteral("speed refused");
            return false;
        }
        return inner_->open(settings, why);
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

sim::SimConfig at_speed(sim::SimConfig config, const QString& speed) {
    config.baud = speed.toInt();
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
        app->ctx().upgrade_page->set_file_chooser(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        app->ui().pushButton_29->click();
        return path;
    }

    MainWindow& ui() { return app->ui(); }
    bool wait_status(const QString& text, int ms = 30000) {
        return wait_until([&] { return ui().label_24->text() == text; }, ms);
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
    void refused_handshake_data();
    void refused_handshake();
    void version_query();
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
    QCOMPARE(b.ui().lineEdit_24->text(), path);
    QCOMPARE(b.ui().fileware_path, b.app->dir());

    b.ui().pushButton_28->click();
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("停止"));
    QVERIFY2(b.wait_status(QStringLiteral("下载成功")), qPrintable(b.ui().label_24->text()));
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("下载"));
    QVERIFY(wait_until([&] { return b.ui().progressBar->value() == 100; }));
    QVERIFY(wait_until([&] { return b.ui().label_29->text().endsWith(QStringLiteral(" 秒")); }));
    QVERIFY(b.ui().label_29->text().startsWith(QStringLiteral("烧录耗时：")));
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
    b.ui().checkBox_28->click();  // "调速"
    QVERIFY(b.ui().horizontalSlider->isEnabled());
    b.ui().horizontalSlider->setValue(2);  // "高": 115200
    b.ui().pushButton_28->click();
    QVERIFY(wait_until([&] { return b.ui().baudRateBox->currentText() == "115200"; }, 10000));
    QCOMPARE(b.app->ctx().serial_link.open_baud_rate(), 115200);
    QVERIFY2(b.wait_status(QStringLiteral("下载成功")), qPrintable(b.ui().label_24->text()));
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
    b.ui().comboBox_6->setCurrentText(QStringLiteral("128"));
    b.ui().radioButton->setChecked(true);  // "续存"
    b.ui().pushButton_28->click();
    QVERIFY(wait_until([&] { return b.ui().progressBar->value() >= 20; }, 30000));
    b.ui().pushButton_28->click();  // "停止"
    QCOMPARE(b.ui().label_24->text(), QStringLiteral("已停止"));
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("下载"));
    QTest::qWait(300);
    const int held = b.sensor.stats().packets_received;
    QVERIFY(held > 0 && held < 40);

    b.ui().pushButton_28->click();
    QVERIFY2(b.wait_status(QStringLiteral("下载成功"), 60000), qPrintable(b.ui().label_24->text()));
    QCOMPARE(b.sensor.stats().image_sha256, sha(image));
    QVERIFY(b.sensor.stats().handshakes >= 2);  // a slow answer may cost a repeated handshake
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
    b.ui().pushButton_28->click();
    QVERIFY2(b.wait_status(line, 60000), qPrintable(b.ui().label_24->text()));
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("下载"));
    QVERIFY(wait_until([&] { return b.sensor.stats().handshakes == 100; }));
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().handshakes, 100);  // and no more
}

void TestUpgradePage::version_query() {
    sim::SimConfig config;
    config.version_text = "V1.2";
    Bench b(config);
    QVERIFY(b.opened);
    b.ui().pushButton_30->click();
    QCOMPARE(b.ui().pushButton_30->text(), QStringLiteral("停止"));
    QVERIFY(wait_until([&] { return b.ui().label_26->text() == QStringLiteral("V1.2"); }));
    QCOMPARE(b.ui().pushButton_30->text(), QStringLiteral("查询"));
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
    b.ui().lineEdit_26->setText(address);
    b.ui().pushButton_28->click();
    QCOMPARE(b.ui().label_24->text(), line);
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("下载"));
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().requests, 0);
}

void TestUpgradePage::slider_follows_the_tick() {
    AppFixture app;
    QVERIFY(!app.ui().checkBox_28->isChecked());
    QVERIFY(!app.ui().horizontalSlider->isEnabled());
    app.ui().checkBox_28->click();
    QVERIFY(app.ui().horizontalSlider->isEnabled());
    app.ui().checkBox_28->click();
    QVERIFY(!app.ui().horizontalSlider->isEnabled());
}

void TestUpgradePage::lost_line_ends_the_run() {
    Bench b(sim::SimConfig(), QStringLiteral("9600"));
    QVERIFY(b.opened);
    b.choose(QStringLiteral("lost.bin"), image_of(30 * 1024));
    b.ui().checkBox_28->click();
    b.ui().horizontalSlider->setValue(2);
    b.ui().pushButton_28->click();
    QVERIFY(wait_until([&] { return b.ui().progressBar->value() >= 10; }, 30000));
    QCOMPARE(b.ui().baudRateBox->currentText(), QStringLiteral("115200"));
    b.sensor.stop();  // the adapter is pulled
    QVERIFY(
        wait_until([&] { return b.ui().pushButton_28->text() == QStringLiteral("下载"); }, 15000));
    QCOMPARE(b.ui().label_24->text(), QStringLiteral("已停止"));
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
    b.ui().checkBox_28->click();
    b.ui().horizontalSlider->setValue(2);  // 115200
    b.ui().pushButton_28->click();
    if (ending != "refuse") {
        QVERIFY2(wait_until([&] { return b.ui().progressBar->value() >= 10; }, 30000),
                 qPrintable(b.ui().label_24->text()));
        QCOMPARE(b.ui().baudRateBox->currentText(), QStringLiteral("115200"));
        if (ending == "stop, refused")
            b.refused_speed->store(57600);
        b.ui().pushButton_28->click();  // "停止"
    }
    QVERIFY2(wait_until([&] { return b.ui().label_24->text().startsWith(line); }, 30000),
             qPrintable(b.ui().label_24->text()));
    QCOMPARE(b.ui().pushButton_28->text(), QStringLiteral("下载"));
    QCOMPARE(b.sensor.stats().baud, 115200);  // the speed change took place
    // The box shows the user's speed; the port runs at it, or the link has ended.
    QVERIFY(wait_until([&] { return b.ui().baudRateBox->currentText() == "57600"; }));
    if (open) {
        QCOMPARE(b.app->ctx().serial_link.open_baud_rate(), 57600);
        QCOMPARE(b.ui().openPortButton->text(), QStringLiteral("关闭串口"));
    } else {
        QVERIFY(
            wait_until([&] { return b.ui().openPortButton->text() == QStringLiteral("打开串口"); }));
        QVERIFY(!b.app->ctx().serial_link.is_open());
    }
}

QTEST_MAIN(TestUpgradePage)
#include "tst_upgrade_page.moc"
