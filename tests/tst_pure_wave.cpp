// The waveform page's pure code: the requests (worked examples), the decoding and scaling of
// the information and waveform replies, the texts the page shows for them, the display
// modes with their paging, and the simulated sensor's answers read back by the decoder.
#include <QtTest>
#include <cmath>

#include "frames/frames.h"
#include "frames/wave_decode.h"
#include "pages/wave/wave_view_text.h"
#include "sim/sim_engine.h"
#include "support/pure/bytes.h"

using wave_decode::Figure;
using wave_decode::FiguresRecord;
using wave_decode::InfoRecord;

namespace {

// A waveform reply with the 16 figure fields given (two bytes each except items 7 and 8)
// and `samples`.
QByteArray wave_frame(const QList<int>& fields, const QByteArray& samples) {
    // The payload comes to 30 bytes of figures (14 fields of two bytes and two of one), then the
    // samples, then the spare byte. adda_frame adds 9 bytes around it, so 320 samples make 351 + 9
    // = 360 bytes and no samples make 40.
    QByteArray payload;
    for (int item = 0; item < 16; ++item) {
        // A list shorter than 16 leaves the remaining fields at zero, so the layout and the offset
        // of the first sample stay the same.
        const int v = item < fields.size() ? fields.at(item) : 0;
        if (item == 7 || item == 8)
            payload.append(static_cast<char>(v));
        else
            payload.append(be16(v));
    }
    payload.append(samples);
    payload.append('\0');  // spare byte
    return frames::adda_frame(0xFF, 0xB1, payload);
}

// An information reply, 85 bytes.
QByteArray info_frame(int high, int low, const QByteArray& model, int temperature) {
    // Each text is padded with zero bytes to its fixed width, because the decoder finds the fields
    // by offset. The payload is 16 + 1 + 1 + 16 + 24 + 8 + 10 = 76 bytes, and the 9 bytes of
    // framing bring it to 85.
    QByteArray payload = QByteArray("ULTRASONIC").leftJustified(16, '\0');
    payload.append(static_cast<char>(high));
    payload.append(static_cast<char>(low));
    // The third argument cuts a model longer than 16 bytes; without it a long name would push
    // every later field out of place.
    payload.append(model.leftJustified(16, '\0', true));
    payload.append(QByteArray("V2.1.0").leftJustified(24, '\0'));
    payload.append(QByteArray("HW1.0").leftJustified(8, '\0'));
    payload.append(be16(1500) + be16(1498) + be16(temperature) + be16(7) + be16(8));
    return frames::adda_frame(0xFF, 0xB0, payload);
}

// Figures fields: echo distance 1500, flight time 250, gain 30, quality 900, blind 150,
// noise 100, echo count 2, full scale 6000, window 250 to 1530, times 80 and 90.
const QList<int> kFields = {11, 1500, 250, 30,   900, 150, 100, 2,
                            0,  6000, 250, 1530, 80,  90,  14,  15};

// An expected figure whose text carries no decimals. The value is given as it should stand after
// scaling, not as the raw field.
Figure whole(double v) {
    return {v, false};
}
// An expected figure from a type that divides by four. The flag is separate from the value because
// a quarter that comes out whole must still show a decimal: 248 / 4 reads "62.0".
Figure quarter(double v) {
    return {v, true};
}

}  // namespace

// QTest::addColumn and QFETCH carry Figure through the meta-type system. The macro has to stand at
// global scope, hence its place after the unnamed namespace closes.
Q_DECLARE_METATYPE(Figure)

class TestWave : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs each private slot as a test, apart from those ending in _data: such a slot
    // fills the table for its namesake, which then runs once per row. Renaming one of the pair
    // means renaming the other.
    void requests_data();
    void requests();
    void scaling_data();
    void scaling();
    void waveform_reply_fields();
    void waveform_reply_lengths_data();
    void waveform_reply_lengths();
    void item5_scaled_only_for_low_type_1_data();
    void item5_scaled_only_for_low_type_1();
    void information_reply();
    void records_cross_as_values();
    void figures_texts();
    void figures_without_samples_or_scale_keep_division_and_slider();
    void unit_of_item5_by_low_type_data();
    void unit_of_item5_by_low_type();
    void temperature_data();
    void temperature();
    void identity_texts();
    void modes_and_paging();
    void simulated_sensor_answers_decode();
};

void TestWave::requests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    // With no payload the frame is 9 bytes, and the length field (00 09) counts the whole frame,
    // start bytes and the two closing bytes included.
    QTest::newRow("information to FF")
        << wave_decode::info_request(0xFF) << hex("AD DA 00 09 FF 01 30 46 D8");
    QTest::newRow("waveform to FF, smart mode, install off")
        << wave_decode::wave_request(0xFF, 0, 0, 320)
        << hex("AD DA 00 11 FF 01 31 01 40 00 96 00 00 00 00 39 B2");
    // The sample count 320 travels as 01 40, and the display mode 1640 as 06 68, which is 1000 + 2
    // * 320, the start of the third page. The install flag follows as 01. The whole frame is 17
    // bytes, hence the length 00 11.
    QTest::newRow("waveform to 01, third page of maximised, install on")
        << wave_decode::wave_request(0x01, 1640, 1, 320)
        << hex("AD DA 00 11 01 01 31 01 40 00 96 06 68 01 00 8E 9D");
}

void TestWave::requests() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request.toHex(' '), expected.toHex(' '));
}

void TestWave::scaling_data() {
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("type_high");
    QTest::addColumn<Figure>("figure");
    QTest::addColumn<QString>("text");
    // The high type picks the factor: 1 multiplies by four, 2, 3 and 4 divide by four, and the
    // other types tested here, 0 and 7, leave the raw value alone. The text column pins the
    // decimals: a quarter shows one when that is enough, two when it is not.
    QTest::newRow("type 1 times four") << 250 << 1 << whole(1000) << "1000";
    QTest::newRow("type 3 quarter") << 250 << 3 << quarter(62.5) << "62.5";
    QTest::newRow("type 3 whole quarter keeps a decimal") << 248 << 3 << quarter(62) << "62.0";
    QTest::newRow("type 2 two decimals") << 249 << 2 << quarter(62.25) << "62.25";
    QTest::newRow("type 4 three quarters") << 251 << 4 << quarter(62.75) << "62.75";
    QTest::newRow("type 7 unchanged") << 250 << 7 << whole(250) << "250";
    QTest::newRow("type 0 unchanged") << 250 << 0 << whole(250) << "250";
    // The largest 16-bit field times four is 262140, so the scaled value needs more than 16 bits.
    QTest::newRow("largest field, type 1") << 65535 << 1 << whole(262140) << "262140";
    QTest::newRow("largest field, type 2") << 65535 << 2 << quarter(16383.75) << "16383.75";
}

void TestWave::scaling() {
    QFETCH(int, raw);
    QFETCH(int, type_high);
    QFETCH(Figure, figure);
    QFETCH(QString, text);
    const Figure got = wave_decode::scale(raw, type_high);
    QCOMPARE(got.value, figure.value);
    QCOMPARE(got.fractional, figure.fractional);
    QCOMPARE(wave_view::figure_text(got), text);
}

void TestWave::waveform_reply_fields() {
    QByteArray samples;
    // The ramp wraps after 255, so sample 319 holds 319 - 256 = 63. Bytes above 127 show that
    // samples are read as unsigned: sample 255 has to come out as 255, not as -1.
    for (int i = 0; i < 320; ++i)
        samples.append(static_cast<char>(i % 256));
    const QByteArray frame = wave_frame(kFields, samples);
    QCOMPARE(frame.size(), 360);
    const auto reply = wave_decode::wave_reply(frame, 1, 1);
    QVERIFY(reply);
    const FiguresRecord& f = reply->figures;
    // With type 1/1 the items 2, 5, 9, 10, 11, 12 and 13 are multiplied by four, for example 6000
    // to 24000; the others, the echo distance in item 1 among them, stay as sent. Entry 16 is not
    // in the frame: the decoder appends the number of samples there.
    const QList<double> expected = {11,    1500, 1000, 30,  900, 600, 100, 2,  0,
                                    24000, 1000, 6120, 320, 360, 14,  15,  320};
    for (int i = 0; i < 17; ++i) {
        QCOMPARE(f[static_cast<std::size_t>(i)].value, expected.at(i));
        QVERIFY(!f[static_cast<std::size_t>(i)].fractional);
    }
    QCOMPARE(reply->samples.size(), 320);
    QCOMPARE(reply->samples.at(0), 0.0);
    QCOMPARE(reply->samples.at(255), 255.0);
    QCOMPARE(reply->samples.at(319), 63.0);
    const QVector<double> x = wave_decode::sample_indices(320);
    QCOMPARE(x.size(), 320);
    QCOMPARE(x.first(), 0.0);
    QCOMPARE(x.last(), 319.0);
}

void TestWave::waveform_reply_lengths_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("samples");  // -1: no record
    // The sample count follows from the frame length alone: length minus 40. The rows walk down to
    // that border, where 40 bytes give a record with no samples and 39 give no record.
    const QByteArray full = wave_frame(kFields, QByteArray(320, 'x'));
    QTest::newRow("360 bytes, 320 samples") << full << 320;
    QTest::newRow("40 bytes, no samples") << wave_frame(kFields, QByteArray()) << 0;
    QTest::newRow("one sample") << wave_frame(kFields, QByteArray(1, 'x')) << 1;
    QByteArray short_frame = frames::adda_frame(0xFF, 0xB1, QByteArray(30, '\0'));
    QTest::newRow("39 bytes is ignored") << short_frame << -1;
    QByteArray other = full;
    // The command is the byte at offset 6, after the start bytes, the length, the address and one
    // more byte.
    other[6] = static_cast<char>(0xB2);
    QTest::newRow("other command") << other << -1;
}

void TestWave::waveform_reply_lengths() {
    QFETCH(QByteArray, frame);
    QFETCH(int, samples);
    const auto reply = wave_decode::wave_reply(frame, 1, 1);
    QCOMPARE(bool(reply), samples >= 0);
    if (reply) {
        QCOMPARE(reply->samples.size(), samples);
        QCOMPARE(reply->figures[16].value, double(samples));
    }
}

void TestWave::item5_scaled_only_for_low_type_1_data() {
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("item5");
    QTest::addColumn<QString>("item2");
    // Item 2 is checked beside item 5 as a control: it follows the high type in every row, while
    // item 5 does so only when the low type is 1. With 3/1, 150 / 4 gives 37.5; with 3/2 the same
    // field stays 150.
    QTest::newRow("1/1 both scaled") << 1 << 1 << "600"
                                     << "1000";
    QTest::newRow("3/1 both quartered") << 3 << 1 << "37.5"
                                        << "62.5";
    QTest::newRow("1/2 side lobe unscaled") << 1 << 2 << "150"
                                            << "1000";
    QTest::newRow("3/2 side lobe unscaled") << 3 << 2 << "150"
                                            << "62.5";
}

void TestWave::item5_scaled_only_for_low_type_1() {
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, item5);
    QFETCH(QString, item2);
    const auto reply = wave_decode::wave_reply(wave_frame(kFields, QByteArray()), high, low);
    QVERIFY(reply);
    QCOMPARE(wave_view::figure_text(reply->figures[5]), item5);
    QCOMPARE(wave_view::figure_text(reply->figures[2]), item2);
}

void TestWave::information_reply() {
    const QByteArray frame = info_frame(3, 2, "A02", 253);
    QCOMPARE(frame.size(), 85);
    const auto info = wave_decode::info_record(frame);
    QVERIFY(info);
    QCOMPARE(info->text, QByteArray("ULTRASONIC").leftJustified(16, '\0'));
    QCOMPARE(info->type_high, 3);
    QCOMPARE(info->type_low, 2);
    // Texts are kept at full width with their zero padding, not trimmed: 3 + 13 makes the 16 bytes
    // of the model field. The page later shows these zeros escaped.
    QCOMPARE(info->model, QByteArray("A02") + QByteArray(13, '\0'));
    QCOMPARE(info->firmware, QByteArray("V2.1.0") + QByteArray(18, '\0'));
    QCOMPARE(info->hardware, QByteArray("HW1.0") + QByteArray(3, '\0'));
    QCOMPARE(info->processed, 1500);
    QCOMPARE(info->realtime, 1498);
    QCOMPARE(info->temperature, 253);
    QCOMPARE(info->value9, 7);
    QCOMPARE(info->value10, 8);

    // The last field ends at offset 82: 83 bytes hold it, 82 do not.
    QVERIFY(wave_decode::info_record(frame.left(83)));
    // Cutting at 83 drops just the two closing bytes of the frame, cutting at 82 also takes the
    // low byte of the last field. The decoder therefore asks for the fields to be there, not for
    // the whole frame.
    QVERIFY(!wave_decode::info_record(frame.left(82)));
    QByteArray other = frame;
    other[6] = static_cast<char>(0xB1);
    QVERIFY(!wave_decode::info_record(other));
}

// The records cross to the GUI thread as registered value types: a queued signal copies them
// through QVariant, and they come back unchanged, fractional figures included.
void TestWave::records_cross_as_values() {
    wave_decode::register_record_types();
    QVERIFY(QMetaType::isRegistered(qMetaTypeId<wave_decode::FiguresRecord>()));
    QVERIFY(QMetaType::isRegistered(qMetaTypeId<wave_decode::InfoRecord>()));

    // High type 3 is chosen so that the record holds quarters: 250 / 4 = 62.5 loses its decimal in
    // the text if the fractional flag does not survive the copy.
    const auto reply = wave_decode::wave_reply(wave_frame(kFields, QByteArray(5, 'x')), 3, 1);
    QVERIFY(reply);
    // The round trip through QVariant stands in for the queued signal, so the test needs neither a
    // second thread nor an event loop.
    const auto back = QVariant::fromValue(reply->figures).value<wave_decode::FiguresRecord>();
    QVERIFY(back == reply->figures);
    QCOMPARE(wave_view::figure_text(back[2]), QStringLiteral("62.5"));
    QCOMPARE(wave_view::figure_text(back[1]), QStringLiteral("1500"));

    const auto info = wave_decode::info_record(info_frame(1, 1, "A02", 253));
    QVERIFY(info);
    const auto info_back = QVariant::fromValue(*info).value<wave_decode::InfoRecord>();
    QCOMPARE(info_back.model, info->model);
    QCOMPARE(info_back.temperature, 253);
    QCOMPARE(info_back.type_low, 1);
}

void TestWave::figures_texts() {
    const auto reply = wave_decode::wave_reply(wave_frame(kFields, QByteArray(320, 'x')), 7, 1);
    QVERIFY(reply);  // type 7: no scaling, so the fields stand as sent
    // The second argument is the low type, which sets the unit of item 5; the third is the
    // language, 0 for Chinese and 1 for English.
    const wave_view::FiguresView v = wave_view::figures_view(reply->figures, 1, 0);
    QCOMPARE(v.flight_time, QStringLiteral("250us"));
    QCOMPARE(v.distance, QStringLiteral("1500mm"));
    QCOMPARE(v.gain, QStringLiteral("30"));
    QCOMPARE(v.quality, QStringLiteral("900mv"));
    QCOMPARE(v.blind_or_lobe, std::optional<QString>(QStringLiteral("150us")));
    QCOMPARE(v.noise, QStringLiteral("100mv"));
    QCOMPARE(v.echo_count, QStringLiteral("2"));
    QCOMPARE(v.start_time, QStringLiteral("起始时间： 250us"));
    // A division is a twentieth of the samples' width: (1530 - 250) / 320 * 20 = 80 us.
    QCOMPARE(v.division, std::optional<QString>(QStringLiteral("[DIV: 80us 100mv]")));
    // The slider is the window end as a percentage of the full scale, cut to a whole number: 1530
    // / 6000 is 25.5 %, shown as 25.
    QCOMPARE(v.slider, std::optional<int>(25));
    QCOMPARE(wave_view::figures_view(reply->figures, 1, 1).start_time,
             QStringLiteral("Starting time: 250us"));

    // A window that ends at the full scale or beyond shows the slider at 99.
    FiguresRecord end = reply->figures;
    // Paging relies on this 99: page_forward takes it as the sign that the last window reached the
    // end.
    end[11] = whole(6000);
    QCOMPARE(wave_view::figures_view(end, 1, 0).slider, std::optional<int>(99));
    end[11] = whole(9000);
    QCOMPARE(wave_view::figures_view(end, 1, 0).slider, std::optional<int>(99));
    // Quarter values: (382.5 - 62.5) / 320 * 20 = 20.
    FiguresRecord q = reply->figures;
    // Only the copy's items 9, 10 and 11 change. The start time now reads 62.5us, which shows that
    // it comes from item 10 and not from the flight time, whose value was the same 250 until here.
    q[10] = quarter(62.5);
    q[11] = quarter(382.5);
    q[9] = quarter(1500);
    const wave_view::FiguresView qv = wave_view::figures_view(q, 1, 0);
    QCOMPARE(qv.division, std::optional<QString>(QStringLiteral("[DIV: 20us 100mv]")));
    QCOMPARE(qv.start_time, QStringLiteral("起始时间： 62.5us"));
    QCOMPARE(qv.slider, std::optional<int>(25));
}

void TestWave::figures_without_samples_or_scale_keep_division_and_slider() {
    QList<int> fields = kFields;
    fields[9] = 0;  // no full scale
    const auto reply = wave_decode::wave_reply(wave_frame(fields, QByteArray()), 1, 1);
    QVERIFY(reply);  // and no samples
    const wave_view::FiguresView v = wave_view::figures_view(reply->figures, 1, 0);
    // Both values would divide by zero here, the division by the sample count and the slider by
    // the full scale. An empty optional tells the page to leave what it already shows.
    QVERIFY(!v.division);
    QVERIFY(!v.slider);
    QCOMPARE(v.flight_time, QStringLiteral("1000us"));  // the rest still shows
}

void TestWave::unit_of_item5_by_low_type_data() {
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("field");    // empty: unchanged
    QTest::addColumn<QString>("caption");  // empty: unchanged
    // The string literals reach the QString columns through Qt Test's UTF-8 conversion, so the
    // Chinese captions need this source to be saved as UTF-8.
    QTest::newRow("blind zone") << 1 << "150us"
                                << "盲区：";
    QTest::newRow("side lobe") << 2 << "150mv"
                               << "旁瓣：";
    QTest::newRow("other") << 3 << ""
                           << "";
}

void TestWave::unit_of_item5_by_low_type() {
    QFETCH(int, low);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    // High type 7 keeps item 5 at 150 in every row, so that only the unit can differ.
    const auto reply = wave_decode::wave_reply(wave_frame(kFields, QByteArray()), 7, low);
    const wave_view::FiguresView v = wave_view::figures_view(reply->figures, low, 0);
    // An absent text becomes an empty string, which matches the empty cells of the "other" row.
    QCOMPARE(v.blind_or_lobe.value_or(QString()), field);
    InfoRecord info;
    info.type_low = low;
    QCOMPARE(wave_view::info_view(info, 0).blind_caption.value_or(QString()), caption);
}

void TestWave::temperature_data() {
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("253") << 253 << "25.3℃";
    QTest::newRow("53") << 53 << "5.3℃";
    // Below ten tenths the zero before the point has to be written: 5 reads 0.5, not .5.
    QTest::newRow("5") << 5 << "0.5℃";
    QTest::newRow("1234") << 1234 << "123.4℃";
    QTest::newRow("0") << 0 << "0.0℃";
    QTest::newRow("250") << 250 << "25.0℃";
    // The largest 16-bit value stays positive and is not turned into a reading below zero.
    QTest::newRow("65535") << 65535 << "6553.5℃";
}

void TestWave::temperature() {
    QFETCH(int, tenths);
    QFETCH(QString, text);
    QCOMPARE(wave_view::temperature_text(tenths), text);
}

void TestWave::identity_texts() {
    auto info = wave_decode::info_record(info_frame(1, 1, "A02", 253));
    QVERIFY(info);
    wave_view::InfoView v = wave_view::info_view(*info, 0);
    QString zeros;
    // The model is 16 bytes wide and "A02" fills three, so 13 padding bytes follow, each shown as
    // the four characters \x00.
    for (int i = 0; i < 13; ++i)
        zeros += QStringLiteral("\\x00");
    QCOMPARE(v.model, QStringLiteral("型号： A02") + zeros);
    QCOMPARE(v.hardware, QStringLiteral("硬件版本： HW1.0\\x00\\x00\\x00"));
    // Twelve characters cover the caption and "V2.1.0"; the escaped padding behind them is left
    // out of the comparison.
    QCOMPARE(v.firmware.left(12), QStringLiteral("固件版本： V2.1.0"));
    QCOMPARE(v.temperature, QStringLiteral("25.3℃"));
    QCOMPARE(v.processed, QStringLiteral("1500"));
    QCOMPARE(v.realtime, QStringLiteral("1498"));
    QCOMPARE(wave_view::info_view(*info, 1).model.left(10), QStringLiteral("Model: A02"));

    // Bytes a sensor sends are shown escaped, never as raw control characters.
    info->model = QByteArray("a\\b\"'\n\xff", 7);
    // The backslash is doubled, the single quote gets a backslash, the newline becomes \n and the
    // byte FF becomes \xff. The double quote passes through as it is.
    QCOMPARE(wave_view::info_view(*info, 1).model, QStringLiteral("Model: a\\\\b\"\\'\\n\\xff"));
}

// Each step is applied to the state the previous one left; `slider` is what the last reply
// showed.
void TestWave::modes_and_paging() {
    using wave_view::DisplayMode;
    struct Step {
        const char* what;
        int slider;
        int mode;  // expected display_mode
        int page;  // expected window_page
    };
    DisplayMode now;
    // The view mode is kept beside the display mode because the paging functions take it as an
    // argument; it changes only when a step selects a mode.
    bool maximised = false;
    auto apply = [&](const Step& s) {
        const QString w = QString::fromLatin1(s.what);
        if (w == "smart" || w == "compressed" || w == "maximised") {
            using wave_view::ViewMode;
            const ViewMode m = w == "smart"        ? ViewMode::Smart
                               : w == "compressed" ? ViewMode::Compressed
                                                   : ViewMode::Maximised;
            now = wave_view::mode_selected(m);
            maximised = m == ViewMode::Maximised;
        } else if (w == "next") {
            now = wave_view::page_forward(now, maximised, s.slider, 320);
        } else {
            // A step text that is neither a mode nor "next" lands here, so a misspelt one would
            // page back.
            now = wave_view::page_backward(now, maximised, 320);
        }
        // QVERIFY2 leaves the function it stands in with a plain return when it fails, so the
        // lambda has to return nothing. The return ends that step, not the loop over the steps.
        QVERIFY2(
            now.display_mode == s.mode && now.window_page == s.page,
            qPrintable(
                QStringLiteral("%1: %2/%3").arg(w).arg(now.display_mode).arg(now.window_page)));
    };
    // In the maximised mode display_mode is 1000 + page * 320, so page 2 is 1640. Smart is 0 and
    // compressed is 1, both with page 0. The order of the steps matters, since a step inserted or
    // removed shifts what the later ones expect.
    const Step steps[] = {
        {"next", 0, 0, 0},  // paging does nothing in the smart mode
        {"back", 0, 0, 0},
        {"maximised", 0, 1000, 0},
        {"next", 4, 1320, 1},
        {"next", 8, 1640, 2},
        {"back", 12, 1320, 1},
        {"back", 8, 1000, 0},
        {"back", 4, 1000, 0},  // stays at page 0
        {"next", 4, 1320, 1},
        {"next", 99, 1320, 1},  // the last window reached the end: the page stays
        {"next", 8, 1640, 2},
        {"compressed", 12, 1, 0},
        {"next", 0, 1, 0},          // nothing in the compressed mode either
        {"maximised", 0, 1000, 0},  // back at page 0
        {"smart", 0, 0, 0},
    };
    for (const Step& s : steps)
        apply(s);

    // The mode travels as 16 bits: paging stops before it would wrap.
    DisplayMode last{1000 + 201 * 320, 201};
    // Page 201 is 1000 + 201 * 320 = 65320. One more page would be 65640, above 65535, so the
    // state stays. The check after it shows that page 200 may still move on to 201.
    QCOMPARE(wave_view::page_forward(last, true, 50, 320).window_page, 201);
    QCOMPARE(wave_view::page_forward({1000 + 200 * 320, 200}, true, 50, 320).window_page, 201);
}

// The simulated sensor's answers read back through the decoder.
void TestWave::simulated_sensor_answers_decode() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.product_type_high = 1;
    config.model_text = "A02";
    sim::SimEngine engine(config);
    double t = 1.0;
    // Sends one request and collects the answer. The engine is driven by the time passed in, not
    // by a clock, so the test does not wait: feed takes the request, then tick is called at the
    // deadline the engine names. Because t is captured by reference, the next request starts one
    // second after the previous answer.
    auto ask = [&](const QByteArray& request) {
        QByteArray answer;
        auto keep = [&](const std::vector<sim::SimOutput>& out) {
            for (const sim::SimOutput& o : out)
                if (!o.echo)
                    answer.append(o.bytes);
        };
        keep(engine.feed(t, request));
        t = engine.next_deadline();
        keep(engine.tick(t));
        t += 1.0;
        return answer;
    };
    const auto info =
        wave_decode::info_record(frames::adda_locate(ask(wave_decode::info_request(0xFF))));
    QVERIFY(info);
    QCOMPARE(info->type_high, 1);
    QCOMPARE(info->model.left(3), QByteArray("A02"));
    // The request asks for display mode 1320, page 1 of the maximised mode, so the window runs
    // from unit 320 to 640. The simulator sends raw units and the decoder multiplies by four for
    // high type 1, giving 1280 and 2560; the distance is not scaled and comes back as the
    // configured 1234.
    const auto wave = wave_decode::wave_reply(
        frames::adda_locate(ask(wave_decode::wave_request(0xFF, 1320, 0, 320))), 1, 1);
    QVERIFY(wave);
    QCOMPARE(wave->samples.size(), 320);
    QCOMPARE(wave->figures[1].value, 1234.0);      // echo distance, mm
    QCOMPARE(wave->figures[10].value, 4 * 320.0);  // second page starts at unit 320
    QCOMPARE(wave->figures[11].value, 4 * 640.0);
}

// No application object is created; the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestWave)
#include "tst_pure_wave.moc"
