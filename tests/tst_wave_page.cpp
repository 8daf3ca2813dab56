// The waveform page in the whole program: the alternation and decoding of wave_verify, the
// records reaching the page's controls and the plot, the display modes and pages through
// their buttons, the address box, and the live page against the simulated sensor.
#include <qcustomplot.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"
#include "pages/wave/wave_plot.h"
#include "frames/wave_decode.h"
#include "pages/wave/wave_page.h"

namespace {

constexpr int kLineMs = 20000;  // generous: the machine is shared and noisy

QByteArray be16(int v) {
    QByteArray b;
    b.append(static_cast<char>((v >> 8) & 0xFF));
    b.append(static_cast<char>(v & 0xFF));
    return b;
}

QByteArray info_frame(int high, int low, const QByteArray& model = "A02", int temperature = 253) {
    QByteArray payload = QByteArray("ULTRASONIC").leftJustified(16, '\0');
    payload.append(static_cast<char>(high));
    payload.append(static_cast<char>(low));
    payload.append(model.leftJustified(16, '\0', true));
    payload.append(QByteArray("V2.1.0").leftJustified(24, '\0'));
    payload.append(QByteArray("HW1.0").leftJustified(8, '\0'));
    payload.append(be16(1500) + be16(1498) + be16(temperature) + be16(0) + be16(0));
    return frames::adda_frame(0xFF, 0xB0, payload);
}

// Flight time `flight`, window 250..1530 of a full scale of 6000, `samples` samples.
QByteArray wave_frame(int flight, int samples, int blind = 150) {
    QByteArray payload =
        be16(0) + be16(1500) + be16(flight) + be16(30) + be16(900) + be16(blind) + be16(100);
    payload.append(char(2));
    payload.append(char(0));
    payload.append(be16(6000) + be16(250) + be16(1530) + be16(0) + be16(0) + be16(0) + be16(0));
    for (int i = 0; i < samples; ++i)
        payload.append(static_cast<char>(i % 150));
    payload.append('\0');
    return frames::adda_frame(0xFF, 0xB1, payload);
}

QCustomPlot* plot_of(MainWindow& ui) {
    return qobject_cast<QCustomPlot*>(ui.wave_requester->canvas());
}

int plotted_points(MainWindow& ui) {
    QCustomPlot* plot = plot_of(ui);
    return plot->graphCount() == 0 ? 0 : plot->graph(0)->data()->size();
}

AppFixture::Options on_ports(const QStringList& ports) {
    AppFixture::Options o;
    o.ports = ports;
    return o;
}

// Number of complete information and waveform requests in what the program sent.
int count_of(const QByteArray& sent, const QByteArray& request) {
    return sent.count(request);
}

}  // namespace

class TstWavePage : public QObject {
    Q_OBJECT
  private slots:
    void alternation_and_verify_data();
    void alternation_and_verify();
    void product_type_governs_the_next_waveform();
    void records_fill_the_page_and_the_plot();
    void plot_grid_and_empty_waveform();
    void display_modes_and_pages_through_the_buttons();
    void requests_on_the_line_follow_address_and_install_mode();
    void live_page_against_the_simulated_sensor();
};

void TstWavePage::alternation_and_verify_data() {
    QTest::addColumn<int>("cmd_type_before");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("figures");
    QTest::addColumn<bool>("info");
    QTest::addColumn<int>("cmd_type_after");
    const QByteArray info = info_frame(1, 1);
    const QByteArray wave = wave_frame(250, 320);
    QByteArray bad_crc = info;
    bad_crc[bad_crc.size() - 1] = static_cast<char>(bad_crc.at(bad_crc.size() - 1) ^ 0x55);
    QTest::newRow("information reply") << 0 << info << true << false << true << 1;
    QTest::newRow("waveform reply") << 1 << wave << true << true << false << 0;
    QTest::newRow("stray bytes, then information, then noise")
        << 0 << QByteArray::fromHex("0102AD03") + info + QByteArray::fromHex("55AADA00FF") << true
        << false << true << 1;
    QTest::newRow("two replies: only the first") << 1 << wave + info << true << true << false << 0;
    QTest::newRow("wrong CRC") << 0 << bad_crc << false << false << false << 0;
    QTest::newRow("information too short")
        << 0 << frames::adda_frame(0xFF, 0xB0, QByteArray(70, 'a')) << true << false << false << 0;
    QTest::newRow("waveform too short")
        << 1 << frames::adda_frame(0xFF, 0xB1, QByteArray(30, 'a')) << true << false << false << 1;
    QTest::newRow("other command")
        << 1 << frames::adda_frame(0xFF, 0xB2, QByteArray(6, 'a')) << true << false << false << 1;
    QTest::newRow("fewer than 12 bytes")
        << 0 << QByteArray::fromHex("ADDA000BFF01B0") << false << false << false << 0;
}

void TstWavePage::alternation_and_verify() {
    QFETCH(int, cmd_type_before);
    QFETCH(QByteArray, buffer);
    QFETCH(bool, valid);
    QFETCH(bool, figures);
    QFETCH(bool, info);
    QFETCH(int, cmd_type_after);
    AppFixture app;
    WaveDarw& wave_requester = *app.ui().wave_requester;
    wave_requester.cmd_type = cmd_type_before;
    const WaveDarw::Verified v = wave_requester.wave_verify(buffer, buffer.size());
    QCOMPARE(v.valid, valid);
    QCOMPARE(bool(v.figures), figures);
    QCOMPARE(bool(v.info), info);
    QCOMPARE(wave_requester.cmd_type.load(), cmd_type_after);
    // The next request follows the alternation.
    const QByteArray next = wave_requester.wave_cmd_send(0xFF, 0);
    QCOMPARE(next.size(), cmd_type_after == 0 ? 9 : 17);
}

void TstWavePage::product_type_governs_the_next_waveform() {
    AppFixture app;
    WaveDarw& wave_requester = *app.ui().wave_requester;
    const QByteArray wave = wave_frame(250, 0);
    // Until the first information reply the figures scale as for product type 1/1.
    auto flight = [&] {
        const auto v = wave_requester.wave_verify(wave, wave.size());
        return v.figures ? (*v.figures)[2] : wave_decode::Figure{-1, false};
    };
    QCOMPARE(flight().value, 1000.0);
    wave_requester.wave_verify(info_frame(3, 2), 85);
    QCOMPARE(wave_requester.product_typeh.load(), 3);
    QCOMPARE(wave_requester.product_typel.load(), 2);
    QCOMPARE(flight().value, 62.5);
    QVERIFY(flight().fractional);
    wave_requester.wave_verify(info_frame(7, 1), 85);
    QCOMPARE(flight().value, 250.0);
}

void TstWavePage::records_fill_the_page_and_the_plot() {
    AppFixture app;
    MainWindow& ui = app.ui();
    WavePage& page = *app.ctx().wave_page;
    app.go_to_page(5);
    page.reply_step(info_frame(3, 2, "A02", 53));
    page.reply_step(wave_frame(248, 320, 150));
    QVERIFY(wait_until([&] { return !ui.lineEdit_28->text().isEmpty(); }));
    QVERIFY(wait_until([&] { return plotted_points(ui) == 320; }));

    QString zeros;
    for (int i = 0; i < 13; ++i)
        zeros += QStringLiteral("\\x00");
    QCOMPARE(ui.label_38->text(), QStringLiteral("型号： A02") + zeros);
    QVERIFY(ui.label_39->text().startsWith(QStringLiteral("硬件版本： HW1.0")));
    QVERIFY(ui.label_40->text().startsWith(QStringLiteral("固件版本： V2.1.0")));
    QCOMPARE(ui.label_34->text(), QStringLiteral("旁瓣："));
    QCOMPARE(ui.lineEdit_35->text(), QStringLiteral("5.3℃"));
    QCOMPARE(ui.lineEdit_38->text(), QStringLiteral("1500"));
    QCOMPARE(ui.lineEdit_39->text(), QStringLiteral("1498"));

    QCOMPARE(ui.lineEdit_28->text(), QStringLiteral("62.0us"));
    QCOMPARE(ui.lineEdit_29->text(), QStringLiteral("1500mm"));
    QCOMPARE(ui.lineEdit_30->text(), QStringLiteral("30"));
    QCOMPARE(ui.lineEdit_31->text(), QStringLiteral("900mv"));
    QCOMPARE(ui.lineEdit_32->text(), QStringLiteral("150mv"));  // side lobe: not scaled
    QCOMPARE(ui.lineEdit_33->text(), QStringLiteral("100mv"));
    QCOMPARE(ui.lineEdit_34->text(), QStringLiteral("2"));
    QCOMPARE(ui.label_41->text(), QStringLiteral("起始时间： 62.5us"));
    QCOMPARE(ui.label_42->text(), QStringLiteral("[DIV: 20us 100mv]"));
    QCOMPARE(ui.horizontalSlider_2->value(), 25);

    // A waveform without samples leaves an empty grid and keeps the division label.
    page.reply_step(info_frame(1, 1));
    page.reply_step(wave_frame(250, 0));
    QVERIFY(wait_until([&] { return ui.lineEdit_28->text() == QStringLiteral("1000us"); }));
    QVERIFY(wait_until([&] { return plotted_points(ui) == 0; }));
    QCOMPARE(ui.label_42->text(), QStringLiteral("[DIV: 20us 100mv]"));
    QCOMPARE(ui.label_34->text(), QStringLiteral("盲区："));
    QCOMPARE(ui.lineEdit_32->text(), QStringLiteral("600us"));
    QCOMPARE(ui.label_41->text(), QStringLiteral("起始时间： 1000us"));

    // Product type low 3 leaves the caption and field as they were.
    page.reply_step(info_frame(1, 3));
    page.reply_step(wave_frame(250, 10, 77));
    QVERIFY(wait_until([&] { return plotted_points(ui) == 10; }));
    QCOMPARE(ui.label_34->text(), QStringLiteral("盲区："));
    QCOMPARE(ui.lineEdit_32->text(), QStringLiteral("600us"));
}

void TstWavePage::plot_grid_and_empty_waveform() {
    AppFixture app;
    MainWindow& ui = app.ui();
    QCustomPlot* plot = plot_of(ui);
    QVERIFY(plot);
    QCOMPARE(plot->parentWidget(), ui.groupBox_11);
    QCOMPARE(plot->xAxis->range().lower, 0.0);
    QCOMPARE(plot->xAxis->range().upper, 320.0);
    QCOMPARE(plot->yAxis->range().upper, 150.0);
    auto ticks = [](QCPAxis* axis) {
        auto text = axis->ticker().dynamicCast<QCPAxisTickerText>();
        return text ? text->ticks() : QMap<double, QString>();
    };
    const QMap<double, QString> x = ticks(plot->xAxis);
    QCOMPARE(x.size(), 17);
    QCOMPARE(x.value(0), QStringLiteral("0"));
    QCOMPARE(x.value(320), QStringLiteral("16"));
    const QMap<double, QString> y = ticks(plot->yAxis);
    QCOMPARE(y.size(), 16);
    QCOMPARE(y.value(150), QStringLiteral("15"));
    QCOMPARE(plot->xAxis->grid()->pen().style(), Qt::DotLine);

    // Samples above the grid and indices past 320 are drawn as they are (they run off).
    ui.wave_requester->draw_wave({0, 1, 400}, {10, 200, 5});
    QCOMPARE(plotted_points(ui), 3);
    QCOMPARE(plot->xAxis->range().upper, 320.0);
    ui.wave_requester->draw_wave({}, {});
    QCOMPARE(plotted_points(ui), 0);
    QCOMPARE(ticks(plot->xAxis).size(), 17);
}

void TstWavePage::display_modes_and_pages_through_the_buttons() {
    AppFixture app;
    MainWindow& ui = app.ui();
    WaveDarw& wave_requester = *ui.wave_requester;
    wave_requester.cmd_type = 1;  // so that wave_cmd_send builds the waveform request
    auto mode_sent = [&] { return frames::be16(wave_requester.wave_cmd_send(0xFF, 0), 11); };
    QVERIFY(ui.radioButton_2->isChecked());
    QCOMPARE(mode_sent(), 0);
    ui.toolButton_2->click();  // paging does nothing in the smart mode
    QCOMPARE(mode_sent(), 0);
    ui.radioButton_4->click();
    QCOMPARE(mode_sent(), 1000);
    ui.toolButton_2->click();
    QCOMPARE(mode_sent(), 1320);
    ui.toolButton_2->click();
    QCOMPARE(mode_sent(), 1640);
    QCOMPARE(wave_requester.wave_ctrl_cnt.load(), 2);
    ui.horizontalSlider_2->setValue(99);  // as a reply whose window reached the end shows
    ui.toolButton_2->click();
    QCOMPARE(mode_sent(), 1640);
    ui.horizontalSlider_2->setValue(40);
    for (int expected : {1320, 1000, 1000}) {
        ui.toolButton->click();
        QCOMPARE(mode_sent(), expected);
    }
    ui.toolButton_2->click();
    ui.toolButton_2->click();
    ui.radioButton_3->click();
    QCOMPARE(mode_sent(), 1);
    QCOMPARE(wave_requester.wave_ctrl_cnt.load(), 0);
    ui.toolButton->click();
    QCOMPARE(mode_sent(), 1);
    ui.radioButton_4->click();
    QCOMPARE(mode_sent(), 1000);
    ui.radioButton_2->click();
    QCOMPARE(mode_sent(), 0);
}

// What leaves on the line: one request a second starting with the information request, the
// address and install mode from their boxes, nothing while the address box is empty, and
// nothing once the page is left.
void TstWavePage::requests_on_the_line_follow_address_and_install_mode() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture app(on_ports({peer.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(peer.slave_path()));
    const QByteArray info_ff = wave_decode::getinfo_cmd(0xFF);
    app.go_to_page(5);
    // A silent sensor gets only information requests.
    QVERIFY(wait_until([&] { return count_of(peer.received(), info_ff) >= 2; }, kLineMs));
    QCOMPARE(peer.received().size() % 9, 0);
    QVERIFY(!peer.received().contains(QByteArray::fromHex("ADDA0011")));

    // An information reply moves on to the waveform request, with the boxes' values.
    ui.lineEdit_37->setText(QStringLiteral("1"));
    ui.checkBox_31->setChecked(true);
    ui.radioButton_4->click();
    peer.write(info_frame(1, 1));
    const QByteArray wave_01 = wave_decode::getwave_cmd(0x01, 1000, 1, 320);
    QVERIFY(wait_until([&] { return peer.received().contains(wave_01); }, kLineMs));

    // An empty address: nothing goes out, and the box says why.
    ui.lineEdit_37->clear();
    QVERIFY(!ui.lineEdit_37->styleSheet().isEmpty());
    QCOMPARE(ui.lineEdit_37->placeholderText(), QStringLiteral("0-255"));
    QTest::qWait(300);  // a request already on its way may still arrive
    peer.clear_received();
    QTest::qWait(2500);
    QCOMPARE(peer.received().toHex(' '), QByteArray());
    ui.lineEdit_37->setText(QStringLiteral("255"));
    QVERIFY(ui.lineEdit_37->styleSheet().isEmpty());
    QVERIFY(wait_until([&] { return !peer.received().isEmpty(); }, kLineMs));

    // Leaving the page stops the requests (page 2 sends nothing of its own).
    app.go_to_page(2);
    QTest::qWait(300);
    peer.clear_received();
    QTest::qWait(2500);
    QCOMPARE(peer.received().toHex(' '), QByteArray());
}

void TstWavePage::live_page_against_the_simulated_sensor() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.model_text = "A02";
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture app(on_ports({sensor.slave_path()}));
    MainWindow& ui = app.ui();
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(5);
    QVERIFY(wait_until([&] { return plotted_points(ui) == 320; }, kLineMs));
    QVERIFY(
        wait_until([&] { return ui.lineEdit_29->text() == QStringLiteral("1234mm"); }, kLineMs));
    QVERIFY2(ui.label_38->text().startsWith(QStringLiteral("型号： A02\\x00")),
             qPrintable(ui.label_38->text()));
    QVERIFY(ui.lineEdit_35->text().endsWith(QStringLiteral("℃")));
    QVERIFY(ui.label_42->text().startsWith(QStringLiteral("[DIV: ")));

    // The second page of the maximised mode: the sensor's window starts at unit 320, 1280 us.
    ui.radioButton_4->click();
    ui.toolButton_2->click();
    QVERIFY2(wait_until([&] { return ui.label_41->text() == QStringLiteral("起始时间： 1280us"); },
                        kLineMs),
             qPrintable(ui.label_41->text()));
    QCOMPARE(ui.label_42->text(), QStringLiteral("[DIV: 80us 100mv]"));

    // Leaving the page stops the requests.
    app.go_to_page(2);
    QTest::qWait(500);
    const int requests = sensor.stats().requests;
    QTest::qWait(2500);
    QCOMPARE(sensor.stats().requests, requests);
}

QTEST_MAIN(TstWavePage)
#include "tst_wave_page.moc"
