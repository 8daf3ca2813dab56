// The waveform page in the whole program: the request alternation and reply decoding, the
// records reaching the page's controls and the plot, the display modes and pages through
// their buttons, the address box, and the live page against the simulated sensor.
#include <qcustomplot.h>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/wave_decode.h"
#include "pages/wave/wave_page.h"
#include "pages/wave/wave_plot.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pty_peer.h"
#include "support/pure/bytes.h"

namespace {

constexpr int kLineMs = 20000;  // generous: the machine is shared and noisy
// The request cycle where a test follows which requests leave rather than their pace (one a
// second in the program), and a silence of several such cycles.
constexpr double kShortCycleSeconds = 0.2;
constexpr int kQuietMs = static_cast<int>(4 * kShortCycleSeconds * 1000);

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

// The page's control with this object name.
template <class T>
T* control(AppFixture& app, const char* name) {
    T* w = app.find<T>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// The page's controls, found by object name.
struct WaveControls {
    explicit WaveControls(AppFixture& app);
    QLineEdit* address;
    QCheckBox* install_mode;
    QRadioButton* smart;
    QRadioButton* compressed;
    QRadioButton* maximised;
    QToolButton* previous;
    QToolButton* next;
    QSlider* slider;
    QLabel* model;
    QLabel* hardware;
    QLabel* firmware;
    QLabel* blind_caption;
    QLabel* start_time;
    QLabel* division;
    QLineEdit* flight_time;
    QLineEdit* distance;
    QLineEdit* gain;
    QLineEdit* quality;
    QLineEdit* blind;
    QLineEdit* noise;
    QLineEdit* echo_count;
    QLineEdit* temperature;
    QLineEdit* processed;
    QLineEdit* realtime;
    QGroupBox* plot_group;
};

WaveControls::WaveControls(AppFixture& app)
    : address(control<QLineEdit>(app, "moduleAddressEdit")),
      install_mode(control<QCheckBox>(app, "installModeBox")),
      smart(control<QRadioButton>(app, "smartModeRadio")),
      compressed(control<QRadioButton>(app, "compressedModeRadio")),
      maximised(control<QRadioButton>(app, "maximisedModeRadio")),
      previous(control<QToolButton>(app, "previousWindowButton")),
      next(control<QToolButton>(app, "nextWindowButton")),
      slider(control<QSlider>(app, "windowPositionSlider")),
      model(control<QLabel>(app, "sensorModelLabel")),
      hardware(control<QLabel>(app, "hardwareVersionLabel")),
      firmware(control<QLabel>(app, "firmwareVersionLabel")),
      blind_caption(control<QLabel>(app, "blindZoneLabel")),
      start_time(control<QLabel>(app, "startTimeLabel")),
      division(control<QLabel>(app, "divisionLabel")),
      flight_time(control<QLineEdit>(app, "flightTimeEdit")),
      distance(control<QLineEdit>(app, "echoDistanceEdit")),
      gain(control<QLineEdit>(app, "gainEdit")),
      quality(control<QLineEdit>(app, "signalQualityEdit")),
      blind(control<QLineEdit>(app, "blindZoneEdit")),
      noise(control<QLineEdit>(app, "noiseFloorEdit")),
      echo_count(control<QLineEdit>(app, "echoCountEdit")),
      temperature(control<QLineEdit>(app, "temperatureEdit")),
      processed(control<QLineEdit>(app, "processedValueEdit")),
      realtime(control<QLineEdit>(app, "realtimeValueEdit")),
      plot_group(control<QGroupBox>(app, "plotGroup")) {}

QCustomPlot* plot_of(AppFixture& app) {
    return control<QCustomPlot>(app, "wave_canvas");
}

int plotted_points(AppFixture& app) {
    QCustomPlot* plot = plot_of(app);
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
    void alternation_and_decoding_data();
    void alternation_and_decoding();
    void product_type_governs_the_next_waveform();
    void records_fill_the_page_and_the_plot();
    void plot_grid_and_empty_waveform();
    void display_modes_and_pages_through_the_buttons();
    void requests_on_the_line_follow_address_and_install_mode();
    void live_page_against_the_simulated_sensor();
};

void TstWavePage::alternation_and_decoding_data() {
    QTest::addColumn<bool>("next_is_waveform_before");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("figures");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("next_is_waveform_after");
    const QByteArray info = info_frame(1, 1);
    const QByteArray wave = wave_frame(250, 320);
    QByteArray bad_crc = info;
    bad_crc[bad_crc.size() - 1] = static_cast<char>(bad_crc.at(bad_crc.size() - 1) ^ 0x55);
    QTest::newRow("information reply") << false << info << true << false << true << true;
    QTest::newRow("waveform reply") << true << wave << true << true << false << false;
    QTest::newRow("stray bytes, then information, then noise")
        << false << QByteArray::fromHex("0102AD03") + info + QByteArray::fromHex("55AADA00FF")
        << true << false << true << true;
    QTest::newRow("two replies: only the first")
        << true << wave + info << true << true << false << false;
    QTest::newRow("wrong CRC") << false << bad_crc << false << false << false << false;
    QTest::newRow("information too short")
        << false << frames::adda_frame(0xFF, 0xB0, QByteArray(70, 'a')) << true << false << false
        << false;
    QTest::newRow("waveform too short")
        << true << frames::adda_frame(0xFF, 0xB1, QByteArray(30, 'a')) << true << false << false
        << true;
    QTest::newRow("other command") << true << frames::adda_frame(0xFF, 0xB2, QByteArray(6, 'a'))
                                   << true << false << false << true;
    QTest::newRow("fewer than 12 bytes")
        << false << QByteArray::fromHex("ADDA000BFF01B0") << false << false << false << false;
}

void TstWavePage::alternation_and_decoding() {
    QFETCH(bool, next_is_waveform_before);
    QFETCH(QByteArray, buffer);
    QFETCH(bool, valid);
    QFETCH(bool, figures);
    QFETCH(bool, info);
    QFETCH(bool, next_is_waveform_after);
    AppFixture app;
    WaveRequester& requester = app.ctx().page<WavePage>()->requester();
    requester.next_is_waveform = next_is_waveform_before;
    const WaveRequester::Reply v = requester.decode_reply(buffer, buffer.size());
    QCOMPARE(v.valid, valid);
    QCOMPARE(bool(v.figures), figures);
    QCOMPARE(bool(v.info), info);
    QCOMPARE(requester.next_is_waveform, next_is_waveform_after);
    // The next request follows the alternation.
    const QByteArray next = requester.next_request(WaveRequest());
    QCOMPARE(next.size(), next_is_waveform_after ? 17 : 9);
}

void TstWavePage::product_type_governs_the_next_waveform() {
    AppFixture app;
    WaveRequester& requester = app.ctx().page<WavePage>()->requester();
    const QByteArray wave = wave_frame(250, 0);
    // Until the first information reply the figures scale as for product type 1/1.
    auto flight = [&] {
        const auto v = requester.decode_reply(wave, wave.size());
        return v.figures ? (*v.figures)[2] : wave_decode::Figure{-1, false};
    };
    QCOMPARE(flight().value, 1000.0);
    requester.decode_reply(info_frame(3, 2), 85);
    QCOMPARE(requester.type_high, 3);
    QCOMPARE(requester.type_low, 2);
    // The figures travel with the product type they were scaled by.
    QCOMPARE(requester.decode_reply(wave, wave.size()).type_low, 2);
    QCOMPARE(flight().value, 62.5);
    QVERIFY(flight().fractional);
    requester.decode_reply(info_frame(7, 1), 85);
    QCOMPARE(flight().value, 250.0);
}

void TstWavePage::records_fill_the_page_and_the_plot() {
    AppFixture app;
    WaveControls w(app);
    WavePage& page = *app.ctx().page<WavePage>();
    app.go_to_page(5);
    page.reply_framed(info_frame(3, 2, "A02", 53));
    page.reply_framed(wave_frame(248, 320, 150));
    QVERIFY(wait_until([&] { return !w.flight_time->text().isEmpty(); }));
    QVERIFY(wait_until([&] { return plotted_points(app) == 320; }));

    QString zeros;
    for (int i = 0; i < 13; ++i)
        zeros += QStringLiteral("\\x00");
    QCOMPARE(w.model->text(), QStringLiteral("型号： A02") + zeros);
    QVERIFY(w.hardware->text().startsWith(QStringLiteral("硬件版本： HW1.0")));
    QVERIFY(w.firmware->text().startsWith(QStringLiteral("固件版本： V2.1.0")));
    QCOMPARE(w.blind_caption->text(), QStringLiteral("旁瓣："));
    QCOMPARE(w.temperature->text(), QStringLiteral("5.3℃"));
    QCOMPARE(w.processed->text(), QStringLiteral("1500"));
    QCOMPARE(w.realtime->text(), QStringLiteral("1498"));

    QCOMPARE(w.flight_time->text(), QStringLiteral("62.0us"));
    QCOMPARE(w.distance->text(), QStringLiteral("1500mm"));
    QCOMPARE(w.gain->text(), QStringLiteral("30"));
    QCOMPARE(w.quality->text(), QStringLiteral("900mv"));
    QCOMPARE(w.blind->text(), QStringLiteral("150mv"));  // side lobe: not scaled
    QCOMPARE(w.noise->text(), QStringLiteral("100mv"));
    QCOMPARE(w.echo_count->text(), QStringLiteral("2"));
    QCOMPARE(w.start_time->text(), QStringLiteral("起始时间： 62.5us"));
    QCOMPARE(w.division->text(), QStringLiteral("[DIV: 20us 100mv]"));
    QCOMPARE(w.slider->value(), 25);

    // A waveform without samples leaves an empty grid and keeps the division label.
    page.reply_framed(info_frame(1, 1));
    page.reply_framed(wave_frame(250, 0));
    QVERIFY(wait_until([&] { return w.flight_time->text() == QStringLiteral("1000us"); }));
    QVERIFY(wait_until([&] { return plotted_points(app) == 0; }));
    QCOMPARE(w.division->text(), QStringLiteral("[DIV: 20us 100mv]"));
    QCOMPARE(w.blind_caption->text(), QStringLiteral("盲区："));
    QCOMPARE(w.blind->text(), QStringLiteral("600us"));
    QCOMPARE(w.start_time->text(), QStringLiteral("起始时间： 1000us"));

    // Product type low 3 leaves the caption and field as they were.
    page.reply_framed(info_frame(1, 3));
    page.reply_framed(wave_frame(250, 10, 77));
    QVERIFY(wait_until([&] { return plotted_points(app) == 10; }));
    QCOMPARE(w.blind_caption->text(), QStringLiteral("盲区："));
    QCOMPARE(w.blind->text(), QStringLiteral("600us"));
}

void TstWavePage::plot_grid_and_empty_waveform() {
    AppFixture app;
    WaveControls w(app);
    QCustomPlot* plot = plot_of(app);
    QVERIFY(plot);
    QCOMPARE(plot->parentWidget(), w.plot_group);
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
    app.ctx().page<WavePage>()->plot().draw_wave({0, 1, 400}, {10, 200, 5});
    QCOMPARE(plotted_points(app), 3);
    QCOMPARE(plot->xAxis->range().upper, 320.0);
    app.ctx().page<WavePage>()->plot().draw_wave({}, {});
    QCOMPARE(plotted_points(app), 0);
    QCOMPARE(ticks(plot->xAxis).size(), 17);
}

void TstWavePage::display_modes_and_pages_through_the_buttons() {
    AppFixture app;
    WaveControls w(app);
    const WavePage& page = *app.ctx().page<WavePage>();
    WaveRequester& requester = app.ctx().page<WavePage>()->requester();
    requester.next_is_waveform = true;  // so that next_request builds the waveform request
    auto mode_sent = [&] { return frames::be16(requester.next_request(page.request()), 11); };
    QVERIFY(w.smart->isChecked());
    QCOMPARE(mode_sent(), 0);
    w.next->click();  // paging does nothing in the smart mode
    QCOMPARE(mode_sent(), 0);
    w.maximised->click();
    QCOMPARE(mode_sent(), 1000);
    w.next->click();
    QCOMPARE(mode_sent(), 1320);
    w.next->click();
    QCOMPARE(mode_sent(), 1640);
    QCOMPARE(page.display_mode().window_page, 2);
    w.slider->setValue(99);  // as a reply whose window reached the end shows
    w.next->click();
    QCOMPARE(mode_sent(), 1640);
    w.slider->setValue(40);
    for (int expected : {1320, 1000, 1000}) {
        w.previous->click();
        QCOMPARE(mode_sent(), expected);
    }
    w.next->click();
    w.next->click();
    w.compressed->click();
    QCOMPARE(mode_sent(), 1);
    QCOMPARE(page.display_mode().window_page, 0);
    w.previous->click();
    QCOMPARE(mode_sent(), 1);
    w.maximised->click();
    QCOMPARE(mode_sent(), 1000);
    w.smart->click();
    QCOMPARE(mode_sent(), 0);
}

// What leaves on the line: one request a cycle starting with the information request, the
// address and install mode from their boxes, nothing while the address box is empty, and
// nothing once the page is left.
void TstWavePage::requests_on_the_line_follow_address_and_install_mode() {
    PtyPeer peer;
    QVERIFY(peer.ok());
    AppFixture::Options options = on_ports({peer.slave_path()});
    options.tweak = [](AppEnvironment& env) { env.wave_cycle_seconds = kShortCycleSeconds; };
    AppFixture app(options);
    WaveControls w(app);
    QVERIFY(app.open_port(peer.slave_path()));
    const QByteArray info_ff = wave_decode::info_request(0xFF);
    app.go_to_page(5);
    // A silent sensor gets only information requests.
    QVERIFY(wait_until([&] { return count_of(peer.received(), info_ff) >= 2; }, kLineMs));
    QCOMPARE(peer.received().size() % 9, 0);
    QVERIFY(!peer.received().contains(QByteArray::fromHex("ADDA0011")));
    // ... and the page says what it waits for, over the blank plot.
    const WavePage& page = *app.ctx().page<WavePage>();
    QCOMPARE(page.awaiting_note(), QStringLiteral("等待传感器的信息应答…"));

    // An information reply moves on to the waveform request, with the boxes' values.
    w.address->setText(QStringLiteral("1"));
    w.install_mode->setChecked(true);
    w.maximised->click();
    peer.write(info_frame(1, 1));
    const QByteArray wave_01 = wave_decode::wave_request(0x01, 1000, 1, 320);
    QVERIFY(wait_until([&] { return peer.received().contains(wave_01); }, kLineMs));
    // The information came; the waveform does not: the note says so from the next request on.
    QVERIFY2(wait_until([&] { return page.awaiting_note() == QStringLiteral("等待传感器的波形应答…"); },
                        kLineMs),
             qPrintable(page.awaiting_note()));
    app.ui().englishRadio->click();
    QCOMPARE(page.awaiting_note(), QStringLiteral("Waiting for the sensor's waveform reply…"));
    app.ui().chineseRadio->click();

    // An empty address: nothing goes out, and the box says why.
    w.address->clear();
    QVERIFY(!w.address->styleSheet().isEmpty());
    QCOMPARE(w.address->placeholderText(), QStringLiteral("0-255"));
    QTest::qWait(300);  // a request already on its way may still arrive
    peer.clear_received();
    QTest::qWait(kQuietMs);
    QCOMPARE(peer.received().toHex(' '), QByteArray());
    w.address->setText(QStringLiteral("255"));
    QVERIFY(w.address->styleSheet().isEmpty());
    QVERIFY(wait_until([&] { return !peer.received().isEmpty(); }, kLineMs));

    // Leaving the page stops the requests (page 2 sends nothing of its own).
    app.go_to_page(2);
    QTest::qWait(300);
    peer.clear_received();
    QTest::qWait(kQuietMs);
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
    WaveControls w(app);
    QVERIFY(app.open_port(sensor.slave_path()));
    app.go_to_page(5);
    QVERIFY(wait_until([&] { return plotted_points(app) == 320; }, kLineMs));
    QVERIFY(wait_until([&] { return w.distance->text() == QStringLiteral("1234mm"); }, kLineMs));
    QVERIFY2(w.model->text().startsWith(QStringLiteral("型号： A02\\x00")),
             qPrintable(w.model->text()));
    QVERIFY(w.temperature->text().endsWith(QStringLiteral("℃")));
    QVERIFY(w.division->text().startsWith(QStringLiteral("[DIV: ")));

    // The second page of the maximised mode: the sensor's window starts at unit 320, 1280 us.
    w.maximised->click();
    w.next->click();
    QVERIFY2(wait_until([&] { return w.start_time->text() == QStringLiteral("起始时间： 1280us"); },
                        kLineMs),
             qPrintable(w.start_time->text()));
    QCOMPARE(w.division->text(), QStringLiteral("[DIV: 80us 100mv]"));

    // No word of waiting while the sensor answers; a silent sensor gets one, its answers again
    // clear it.
    const WavePage& page = *app.ctx().page<WavePage>();
    QCOMPARE(page.awaiting_note(), QString());
    sensor.set_silent(true);
    QVERIFY(wait_until([&] { return !page.awaiting_note().isEmpty(); }, kLineMs));
    sensor.set_silent(false);
    QVERIFY(wait_until([&] { return page.awaiting_note().isEmpty(); }, kLineMs));

    // Leaving the page stops the requests.
    app.go_to_page(2);
    QTest::qWait(500);
    const int requests = sensor.stats().requests;
    QTest::qWait(2500);
    QCOMPARE(sensor.stats().requests, requests);
}

QTEST_MAIN(TstWavePage)
#include "tst_wave_page.moc"
