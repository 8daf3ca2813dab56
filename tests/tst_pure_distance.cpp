// The distance page's reply parsers and the QXV query, fed byte for byte.
#include <QtTest>
#include <array>

#include "frames/distance_frames.h"
#include "frames/frames.h"
#include "sim/sensor_frames.h"
#include "support/pure/bytes.h"

using distance_frames::CustomLayout;
using distance_frames::Reading;
using Values = std::array<int, 4>;

// The macro has to stand at global scope, and it needs the alias because the comma in
// std::array<int, 4> would split its argument. Once declared, four expected values can be stored
// in a test column and fetched back by type.
Q_DECLARE_METATYPE(Values)

namespace {

// The bytes of `text` followed by their CRC, low byte first.
QByteArray with_crc(const char* text) {
    // Rows built here carry a correct CRC, so a rejected one must fail on its address, function or
    // length and not on the check bytes.
    return frames::append_crc(hex(text));
}

// Compares a reading with the expectation; `accepted` false means no reading.
void check(const Reading& got, bool accepted, const Values& values) {
    // A failed QCOMPARE records the failure and returns from this helper only, so the calling test
    // runs on. It also protects the dereference below: past this line `got` holds a value exactly
    // when `accepted` is true.
    QCOMPARE(got.has_value(), accepted);
    if (!accepted)
        return;
    // All four slots are compared, so a parser that reads one distance must leave slots 1 to 3 at
    // zero.
    for (int i = 0; i < 4; ++i)
        QCOMPARE((*got)[i], values[i]);
}

}  // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// which fills its table first. The table tests each feed one parser literal bytes and hand the
// result to check(). The last two slots have no table: one reads back frames built by the
// simulator, the other feeds pseudo-random bytes. Renaming a test without its _data partner would
// leave its QFETCH calls without columns.
class TstPureDistance : public QObject {
    Q_OBJECT
  private slots:
    void distance_frame_data();
    void distance_frame();
    void four_distance_frame_data();
    void four_distance_frame();
    void modbus_monitor_data();
    void modbus_monitor();
    void qxv_reply_data();
    void qxv_reply();
    void custom_decoder_data();
    void custom_decoder();
    void qxv_query_data();
    void qxv_query();
    void each_mode_reads_its_own_reply_data();
    void each_mode_reads_its_own_reply();
    void parsers_agree_with_the_sensor_side();
    void nothing_a_sensor_sends_breaks_a_parser();
};

// A frame is four bytes: a lead byte, the distance with its high byte first, and the low byte of
// the sum of those three. FF + 04 + D2 = 1D5, so the check byte is D5, and 04D2 is 1234.
void TstPureDistance::distance_frame_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    QTest::newRow("1234") << hex("FF04D2D5") << true << Values{1234, 0, 0, 0};
    QTest::newRow("bad checksum") << hex("FF04D2D6") << false << Values{};
    QTest::newRow("three bytes") << hex("FF04D2") << false << Values{};
    QTest::newRow("empty") << QByteArray() << false << Values{};
    // The second frame is valid too and would read as 100, so the row fails if the parser ever
    // takes the latest frame in place of the one at the start.
    QTest::newRow("two frames: the first counts")
        << hex("FF04D2D5FF006463") << true << Values{1234, 0, 0, 0};
    QTest::newRow("trailing noise ignored")
        << hex("FF04D2D5ABCDEF") << true << Values{1234, 0, 0, 0};
    // Byte 0 only enters the sum; a sensor that starts with another byte still fits.
    QTest::newRow("first byte not FF") << hex("0004D2D6") << true << Values{1234, 0, 0, 0};
    // The sum is 2FD, cut to FD. The value must come out as 65535, so the two bytes have to be
    // joined as unsigned; sign extension would give a negative number.
    QTest::newRow("largest distance") << hex("FFFFFFFD") << true << Values{65535, 0, 0, 0};
    // The parser reads from byte 0 and does not search for a frame start: 00 + FF + 04 = 103, and
    // its low byte 03 is not the D2 found in byte 3.
    QTest::newRow("noise in front") << hex("00FF04D2D5") << false << Values{};
}

void TstPureDistance::distance_frame() {
    QFETCH(QByteArray, buf);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    check(distance_frames::distance_frame(buf), accepted, values);
}

// Ten bytes: the lead byte, four distances with the high byte first, and the low byte of the sum
// of the first nine. The bytes of 100, 200, 300 and 400 with FF add up to 2E9, hence the final E9.
void TstPureDistance::four_distance_frame_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    QTest::newRow("100 200 300 400")
        << hex("FF006400C8012C0190E9") << true << Values{100, 200, 300, 400};
    QTest::newRow("bad checksum") << hex("FF006400C8012C0190EA") << false << Values{};
    QTest::newRow("nine bytes") << hex("FF006400C8012C0190") << false << Values{};
    QTest::newRow("a distance frame only") << hex("FF04D2D5") << false << Values{};
    QTest::newRow("two frames: the first counts")
        << hex("FF006400C8012C0190E9FF0000000000000000FF") << true << Values{100, 200, 300, 400};
}

void TstPureDistance::four_distance_frame() {
    QFETCH(QByteArray, buf);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    check(distance_frames::four_distance_frame(buf), accepted, values);
}

// A reply is accepted from the set address or from FF, with function 03 and a matching CRC. Its
// value sits in bytes 3 and 4, after address, function and byte count, so the shortest complete
// reply has seven bytes.
void TstPureDistance::modbus_monitor_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    QTest::newRow("from the address")
        << hex("01030204D23AD9") << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("from FF while set to 1")
        << with_crc("FF030204D2") << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("from FF while set to 5")
        << with_crc("FF03020064") << 5 << true << Values{100, 0, 0, 0};
    // Address 02 is neither the set address nor FF. The CRC is right, so the address alone rejects
    // the reply.
    QTest::newRow("another slave") << with_crc("02030204D2") << 1 << false << Values{};
    QTest::newRow("function 04") << with_crc("FF040204D2") << 1 << false << Values{};
    QTest::newRow("bad CRC") << hex("01030204D23AD8") << 1 << false << Values{};
    // With its CRC an exception reply has five bytes, and its function byte is 83, not 03; it must
    // not be taken for a distance.
    QTest::newRow("exception reply") << with_crc("018302") << 1 << false << Values{};
    QTest::newRow("six bytes") << hex("01030204D23A") << 1 << false << Values{};
    // Byte 2 (the byte count) and anything after the CRC are not examined.
    QTest::newRow("odd byte count, trailing bytes")
        << with_crc("01030704D2") + hex("0000") << 1 << true << Values{1234, 0, 0, 0};
}

void TstPureDistance::modbus_monitor() {
    QFETCH(QByteArray, buf);
    QFETCH(int, address);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    check(distance_frames::monitor_reply(buf, address), accepted, values);
}

// The reply has seven bytes: 55 AA, the address, one byte that only enters the sum, the distance
// with its high byte first, and the low byte of the sum. For 1234 at address 1 the sum is 1D7, so
// the last byte is D7. Unlike the monitor reply, no second address is accepted here.
void TstPureDistance::qxv_reply_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    QTest::newRow("1234 at 1") << hex("55AA010104D2D7") << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("address 5 while set to 1") << hex("55AA050104D2DB") << 1 << false << Values{};
    QTest::newRow("address 5 while set to 5")
        << hex("55AA050104D2DB") << 5 << true << Values{1234, 0, 0, 0};
    QTest::newRow("byte 3 not examined")
        << hex("55AA010704D2DD") << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("bad checksum") << hex("55AA010104D2D8") << 1 << false << Values{};
    // The check byte D8 is correct for these bytes, as AB raises the sum by one, so only the
    // header comparison can reject this row.
    QTest::newRow("bad header") << hex("55AB010104D2D8") << 1 << false << Values{};
    QTest::newRow("six bytes") << hex("55AA010104D2") << 1 << false << Values{};
    // The five-byte query starts like a reply, with the same header and address. It is shorter
    // than a reply and must give no reading if the line echoes it.
    QTest::newRow("the query's echo") << hex("55AA010101") << 1 << false << Values{};
}

void TstPureDistance::qxv_reply() {
    QFETCH(QByteArray, buf);
    QFETCH(int, address);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    check(distance_frames::qxv_reply(buf, address), accepted, values);
}

// The parser chosen by the protocol mode, and the address each one is given: the monitor
// reply is checked against the first address, the QXV reply against the second.
void TstPureDistance::each_mode_reads_its_own_reply_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("monitor_address");
    QTest::addColumn<int>("qxv_address");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    const QByteArray frame = hex("FF04D2D5");
    const QByteArray four = hex("FF006400C8012C0190E9");
    const QByteArray monitor = hex("01030204D23AD9");
    const QByteArray qxv = hex("55AA010104D2D7");
    // Modes 0 and 1 share one parser, as do 4 and 5.
    QTest::newRow("0: distance frame") << 0 << frame << 1 << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("1: distance frame") << 1 << frame << 1 << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("2: monitor, its address")
        << 2 << monitor << 1 << 5 << true << Values{1234, 0, 0, 0};
    // The QXV address 1 matches the reply and the monitor address 5 does not. If read_reply
    // swapped its two address arguments, this row would wrongly be accepted; the QXV rows below
    // guard the opposite swap.
    QTest::newRow("2: monitor, the QXV address is not its")
        << 2 << monitor << 5 << 1 << false << Values{};
    QTest::newRow("3: no protocol") << 3 << frame << 1 << 1 << false << Values{};
    QTest::newRow("4: four distances") << 4 << four << 1 << 1 << true << Values{100, 200, 300, 400};
    QTest::newRow("5: four distances") << 5 << four << 1 << 1 << true << Values{100, 200, 300, 400};
    QTest::newRow("5: a one-distance frame") << 5 << frame << 1 << 1 << false << Values{};
    QTest::newRow("6: QXV, its address") << 6 << qxv << 5 << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("6: QXV, the monitor address is not its")
        << 6 << qxv << 1 << 5 << false << Values{};
    // The default layout reads the value of the reply to the default trigger.
    QTest::newRow("7: the user's layout")
        << 7 << hex("01030204D23AD9") << 1 << 1 << true << Values{1234, 0, 0, 0};
    QTest::newRow("unknown mode") << 9 << frame << 1 << 1 << false << Values{};
}

void TstPureDistance::each_mode_reads_its_own_reply() {
    QFETCH(int, mode);
    QFETCH(QByteArray, buf);
    QFETCH(int, monitor_address);
    QFETCH(int, qxv_address);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    // The layout is default-built in every row, so changing the defaults of CustomLayout can only
    // affect the mode 7 row.
    check(distance_frames::read_reply(mode, buf, monitor_address, qxv_address, CustomLayout()),
          accepted, values);
}

void TstPureDistance::custom_decoder_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("low_first");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Values>("values");
    // Two 16-bit values from offset 1: the reply must be longer than 1 + 2 x 2 = 5 bytes.
    QTest::newRow("16 bit, 6 bytes")
        << hex("010304006400") << 2 << 16 << 1 << false << true << Values{772, 100, 0, 0};
    QTest::newRow("16 bit, exactly 5 bytes")
        << hex("0103040064") << 2 << 16 << 1 << false << false << Values{};
    QTest::newRow("16 bit, low byte first")
        << hex("010304006400") << 2 << 16 << 1 << true << true << Values{0x0403, 0x6400, 0, 0};
    // Each value takes one byte here, so the bound is 0 + 4 x 1 = 4 and the trailing 00 is needed
    // to make the reply longer than that.
    QTest::newRow("8 bit, four values")
        << hex("0A141E2800") << 4 << 8 << 0 << false << true << Values{10, 20, 30, 40};
    QTest::newRow("8 bit ignores the byte order")
        << hex("0A141E2800") << 4 << 8 << 0 << true << true << Values{10, 20, 30, 40};
    // The bound is strict for 8-bit values as well: three values from offset 0 end at byte 3, and
    // a reply of exactly three bytes is refused.
    QTest::newRow("8 bit, exactly 3 bytes")
        << hex("0A141E") << 3 << 8 << 0 << false << false << Values{};
    // The value 0FA0 is 4000, and 3 + 1 x 2 = 5 is below the length of six. The spare byte B9 is
    // not checked as a CRC.
    QTest::newRow("one value, zeros beyond")
        << hex("0103020FA0B9") << 1 << 16 << 3 << false << true << Values{4000, 0, 0, 0};
    QTest::newRow("Modbus read reply, two values from offset 3")
        << with_crc("01030404D2162E") << 2 << 16 << 3 << false << true << Values{1234, 5678, 0, 0};
    QTest::newRow("empty reply") << QByteArray() << 1 << 8 << 0 << false << false << Values{};
    // A count outside 1 to 4 gives no reading at all; it is not clamped. The reply is long enough
    // in both this row and the next, so the count alone decides.
    QTest::newRow("no values asked")
        << hex("0102030405") << 0 << 8 << 0 << false << false << Values{};
    QTest::newRow("five values asked")
        << hex("0102030405060708") << 5 << 8 << 0 << false << false << Values{};
    QTest::newRow("width 12") << hex("0102030405") << 1 << 12 << 0 << false << false << Values{};
    QTest::newRow("negative offset")
        << hex("0102030405") << 1 << 8 << -1 << false << false << Values{};
    // Adding 4 x 2 bytes to this offset exceeds a 32-bit int. The length check must reject the
    // layout without letting that sum wrap to a negative bound.
    QTest::newRow("offset near the int limit")
        << hex("0102030405") << 4 << 16 << 2147483647 << false << false << Values{};
}

void TstPureDistance::custom_decoder() {
    QFETCH(QByteArray, buf);
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(int, index);
    QFETCH(bool, low_first);
    QFETCH(bool, accepted);
    QFETCH(Values, values);
    CustomLayout layout;
    layout.value_count = count;
    layout.value_bits = width;
    layout.value_offset = index;
    layout.low_first = low_first;
    check(distance_frames::custom_reply(buf, layout), accepted, values);
}

void TstPureDistance::qxv_query_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("query");
    // 55 + AA + 01 is 100, so the low byte of the sum is the address itself. That is why the last
    // byte repeats byte 2 in all four rows, including 255, where the full sum is 1FF.
    QTest::newRow("address 1") << 1 << hex("55AA010101");
    QTest::newRow("address 0") << 0 << hex("55AA000100");
    QTest::newRow("address 255: the sum wraps") << 255 << hex("55AAFF01FF");
    QTest::newRow("address 18") << 18 << hex("55AA120112");
}

void TstPureDistance::qxv_query() {
    QFETCH(int, address);
    QFETCH(QByteArray, query);
    QCOMPARE(distance_frames::qxv_query(address), query);
}

// The simulated sensor builds its frames on its own; the page must read them back.
void TstPureDistance::parsers_agree_with_the_sensor_side() {
    // The list holds both limits of 16 bits, the step from one byte to two (255 and 256), and
    // values such as 4660 = 1234 hex whose two bytes differ, so a swapped byte order shows.
    for (int d : {0, 1, 255, 256, 1234, 4660, 65535}) {
        check(distance_frames::distance_frame(sim::distance_frame(d)), true, Values{d, 0, 0, 0});
        // The channels mostly differ, so a mix-up in their order shows: 1234 gives 1234, 64301,
        // 617 and 7.
        const int four[4] = {d, 65535 - d, d / 2, 7};
        check(distance_frames::four_distance_frame(sim::four_distance_frame(four)), true,
              Values{four[0], four[1], four[2], four[3]});
        check(distance_frames::qxv_reply(sim::qxv_reply(9, d), 9), true, Values{d, 0, 0, 0});
        QVERIFY(!distance_frames::qxv_reply(sim::qxv_reply(9, d), 8));
    }
}

// Random bytes, every length from 0 to 40, every parser and a range of layouts: whatever
// comes, a parser answers with a reading or with nothing, and a reading stays in 16 bits.
void TstPureDistance::nothing_a_sensor_sends_breaks_a_parser() {
    // The fixed seed makes each run feed the same bytes, so a failure can be repeated. It must not
    // be zero, since the shift and XOR steps below would then return zero for ever.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // No reading counts as a pass; the test demands only that a reading, when there is one, has
    // its four values within 0 to 65535.
    auto in_range = [](const Reading& r) {
        if (!r)
            return true;
        for (int v : *r) {
            if (v < 0 || v > 65535)
                return false;
        }
        return true;
    };
    for (int round = 0; round < 200; ++round) {
        for (int n = 0; n <= 40; ++n) {
            QByteArray buf;
            for (int i = 0; i < n; ++i)
                buf.append(static_cast<char>(next() & 0xFF));
            QVERIFY(in_range(distance_frames::distance_frame(buf)));
            QVERIFY(in_range(distance_frames::four_distance_frame(buf)));
            QVERIFY(in_range(distance_frames::monitor_reply(buf, next() & 0xFF)));
            QVERIFY(in_range(distance_frames::qxv_reply(buf, next() & 0xFF)));
            CustomLayout layout;
            // Gives 0 to 5, so both refused counts, 0 and 5, come up beside the valid ones.
            layout.value_count = static_cast<int>(next() % 6);
            layout.value_bits = (next() & 1) ? 16 : 8;
            // Offsets run from -2 to 47, which covers negative ones and some past the end of the
            // longest buffer of 40 bytes. The cast comes before the subtraction so that it is done
            // in signed arithmetic.
            layout.value_offset = static_cast<int>(next() % 50) - 2;
            layout.low_first = next() & 1;
            QVERIFY(in_range(distance_frames::custom_reply(buf, layout)));
        }
    }
}

// Runs the tests without creating an application object, as nothing here needs an event loop. The
// .moc include after it is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TstPureDistance)
#include "tst_pure_distance.moc"
