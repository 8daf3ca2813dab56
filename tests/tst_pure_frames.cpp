// Frame checks, Modbus and AD DA frames, hex text and escaped byte text.
#include <QtTest>

#include "frames/frames.h"
#include "support/pure/bytes.h"

namespace {

// A valid 11-byte AD DA frame (transmit-frequency request, divider 16) and a valid 9-byte one
// (sensor-information request to address 1).
const char* const kFrame11 = "AD DA 00 0B FF 01 32 04 10 91 14";
// The length field 00 09 counts the whole frame, CRC included. The CRC of the first seven bytes is
// 0x2827 and is stored low byte first as 27 28, so crc16_data and adda_frame_data can both use
// this constant.
const char* const kFrame9 = "AD DA 00 09 01 01 30 27 28";

}  // namespace

// Each check is a pair of slots: Qt Test runs the function ending in _data first to fill a table,
// then calls the slot of the same name once per row. A renamed slot must take its _data partner
// along, or QFETCH finds no table to read.
class TestFrames : public QObject {
    Q_OBJECT

  private slots:
    void add8_data();
    void add8();
    void crc16_data();
    void crc16();
    void crc_on_the_wire_data();
    void crc_on_the_wire();

    void modbus_requests_data();
    void modbus_requests();
    void modbus_fixed_form_data();
    void modbus_fixed_form();
    void modbus_end_form_read_data();
    void modbus_end_form_read();
    void modbus_end_form_write_data();
    void modbus_end_form_write();

    void adda_frame_data();
    void adda_frame();
    void adda_locate_data();
    void adda_locate();
    void adda_whole_buffer_data();
    void adda_whole_buffer();

    void hex_text_data();
    void hex_text();
    void hex_with_spaces_data();
    void hex_with_spaces();
    void escaped_byte_text_data();
    void escaped_byte_text();
};

// ---------------------------------------------------------------- checks

void TestFrames::add8_data() {
    // The columns are the arguments of add8 and its result. A count of -1 means up to the end of
    // the buffer.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    // 0x61 + 0x62 + 0x63 = 0x126, of which only the low byte 0x26 is kept.
    QTest::newRow("abc") << QByteArray("abc") << 0 << -1 << 0x26;
    // The fourth byte, D5, is the frame's own check, so a count of 3 leaves it out: FF + 04 + D2 =
    // 0x1D5, which gives D5.
    QTest::newRow("distance frame FF 04 D2") << hex("FF 04 D2 D5") << 0 << 3 << 0xD5;
    QTest::newRow("wraps modulo 256") << hex("FF FF FF") << 0 << -1 << 0xFD;
    QTest::newRow("empty") << QByteArray() << 0 << -1 << 0;
    QTest::newRow("middle range") << hex("10 01 02 03 20") << 1 << 3 << 0x06;
    // Only 02 and 03 lie after offset 1, so a count of 100 still sums to 05 and must not read past
    // the end.
    QTest::newRow("count past the end is clamped") << hex("01 02 03") << 1 << 100 << 0x05;
    QTest::newRow("from past the end") << hex("01 02 03") << 7 << 2 << 0;
    // A negative start counts from the first byte, not back from the end: 01 + 02 + 03 = 06.
    QTest::newRow("negative from") << hex("01 02 03") << -4 << -1 << 0x06;
}

void TestFrames::add8() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(int, expected);
    // The result is widened to int because QCOMPARE needs both sides to have the same type, and
    // the column holds an int.
    QCOMPARE(int(frames::add8(bytes, from, count)), expected);
}

void TestFrames::crc16_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    // 0x4B37 is the published check value of CRC-16/MODBUS for this text, so this row ties the
    // function to the standard rather than to frames built by the same code.
    QTest::newRow("check value 123456789") << QByteArray("123456789") << 0 << -1 << 0x4B37;
    // Sent low byte first, 0xF685 becomes the 85 F6 that ends the same request in
    // modbus_requests_data.
    QTest::newRow("modbus read request") << hex("01 03 01 00 00 01") << 0 << -1 << 0xF685;
    QTest::newRow("modbus read request, address FF")
        << hex("FF 03 01 00 00 01") << 0 << -1 << 0x2890;
    QTest::newRow("AD DA information request, first 7 bytes") << hex(kFrame9) << 0 << 7 << 0x2827;
    // Offset 1 and count 9 cut out exactly 123456789, so the result must equal the check value
    // above. Including the leading 0 or the trailing x would change it.
    QTest::newRow("range inside a larger buffer") << QByteArray("0123456789x") << 1 << 9 << 0x4B37;
    QTest::newRow("empty gives the initial value") << QByteArray() << 0 << -1 << 0xFFFF;
    QTest::newRow("count past the end is clamped") << QByteArray("123456789") << 0 << 50 << 0x4B37;
}

void TestFrames::crc16() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, from);
    QFETCH(int, count);
    QFETCH(int, expected);
    QCOMPARE(int(frames::crc16(bytes, from, count)), expected);
}

void TestFrames::crc_on_the_wire_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("ok");

    QTest::newRow("low byte first") << hex("01 03 01 00 00 01 85 F6") << true;
    // Same body and same CRC value as the row above with only the two CRC bytes swapped, which
    // pins the byte order.
    QTest::newRow("high byte first is wrong") << hex("01 03 01 00 00 01 F6 85") << false;
    QTest::newRow("one bit flipped in the data") << hex("01 03 01 01 00 01 85 F6") << false;
    QTest::newRow("AD DA frame") << hex(kFrame11) << true;
    // FF FF is what the CRC of an empty body looks like on the wire, as crc16 starts at 0xFFFF. A
    // bare comparison would accept it, so a frame without a body has to be refused by its length.
    QTest::newRow("two bytes alone") << hex("FF FF") << false;
    QTest::newRow("one byte") << hex("FF") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestFrames::crc_on_the_wire() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, ok);
    QCOMPARE(frames::crc_ok_at_end(frame), ok);
    if (ok) {
        // Stripping the CRC and appending it again gives the same frame back.
        QCOMPARE(frames::append_crc(frame.left(frame.size() - 2)), frame);
    }
}

// ---------------------------------------------------------------- Modbus

void TestFrames::modbus_requests_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("reg");
    // The value is wider than a register so that negative and oversized numbers can be passed in.
    // The rows need the LL suffix, because the type streamed into a row must match the column type
    // exactly.
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QByteArray>("expected");  // without the CRC when it is a write

    QTest::newRow("read 0x0100 of slave 1")
        << false << 1 << 0x0100 << 0LL << hex("01 03 01 00 00 01 85 F6");
    QTest::newRow("read 0x0100 at address FF")
        << false << 0xFF << 0x0100 << 0LL << hex("FF 03 01 00 00 01 90 28");
    QTest::newRow("read register 0 of slave 1")
        << false << 1 << 0 << 0LL << hex("01 03 00 00 00 01 84 0A");
    QTest::newRow("write 1234") << true << 1 << 0x0200 << 1234LL << hex("01 06 02 00 04 D2");
    // Negative values go out in two's complement: -1 as FF FF, and -2 in the next row as FF FE.
    QTest::newRow("write -1 as FF FF") << true << 5 << 0x0101 << -1LL << hex("05 06 01 01 FF FF");
    QTest::newRow("write -2 as FF FE") << true << 5 << 0x0101 << -2LL << hex("05 06 01 01 FF FE");
    // 0x12345 does not fit in 16 bits. The upper part is dropped without an error and 23 45 is
    // sent.
    QTest::newRow("write keeps the low 16 bits")
        << true << 1 << 0xABCD << 0x12345LL << hex("01 06 AB CD 23 45");
    QTest::newRow("write 65535") << true << 1 << 0 << 65535LL << hex("01 06 00 00 FF FF");
}

void TestFrames::modbus_requests() {
    QFETCH(bool, write);
    QFETCH(int, slave);
    QFETCH(int, reg);
    QFETCH(qlonglong, value);
    QFETCH(QByteArray, expected);

    // Read rows hold the complete frame, CRC included, so one comparison settles them. Write rows
    // hold only the first six bytes and go on to the checks below.
    if (!write) {
        QCOMPARE(frames::modbus_read_request(std::uint8_t(slave), 0x03, std::uint16_t(reg)),
                 expected);
        return;
    }
    const QByteArray frame =
        frames::modbus_write_request(std::uint8_t(slave), 0x06, std::uint16_t(reg), value);
    // Six bytes of address, function, register and value plus two of CRC. The CRC is then verified
    // by crc_ok_at_end instead of being spelled out in each row.
    QCOMPARE(frame.size(), 8);
    QCOMPARE(frame.left(6), expected);
    QVERIFY(frames::crc_ok_at_end(frame));
}

// The fixed form reads by offset from the start: address at 0, function at 1, value at 3 and 4,
// CRC at 5 and 6. It therefore needs at least 7 bytes and ignores whatever follows them.
void TestFrames::modbus_fixed_form_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    const QByteArray reply = hex("01 03 02 04 D2 3A D9");
    QTest::newRow("reply carrying 1234") << reply << 1 << true << 1234;
    // A reply from address FF passes whatever address is configured, while the next row shows that
    // any other mismatch is refused.
    QTest::newRow("address FF accepted while configured 5")
        << frames::append_crc(hex("FF 03 02 04 D2")) << 5 << true << 1234;
    QTest::newRow("other address") << reply << 5 << false << 0;
    // The register comes back unsigned: FF FE is 65534, not -2. A caller that wants a signed value
    // has to convert it.
    QTest::newRow("unsigned value")
        << frames::append_crc(hex("01 03 02 FF FE")) << 1 << true << 65534;
    QTest::newRow("bytes after offset 6 not examined") << reply + hex("00 11") << 1 << true << 1234;
    // The count byte says 7 although two data bytes follow. The frame still passes, and 00 64
    // gives 100.
    QTest::newRow("byte count not examined")
        << frames::append_crc(hex("01 03 07 00 64")) << 1 << true << 100;
    QTest::newRow("bad CRC") << hex("01 03 02 04 D2 3A D8") << 1 << false << 0;
    QTest::newRow("CRC high byte first") << hex("01 03 02 04 D2 D9 3A") << 1 << false << 0;
    // The CRC is valid here, so the function code is the only reason for the refusal.
    QTest::newRow("function 06") << frames::append_crc(hex("01 06 02 04 D2")) << 1 << false << 0;
    // An exception reply sets the top bit of the function code (03 becomes 83). With its CRC it is
    // only 5 bytes long, too short to hold a value at offsets 3 and 4 and a CRC after it.
    QTest::newRow("5-byte exception reply")
        << frames::append_crc(hex("01 83 02")) << 1 << false << 0;
    QTest::newRow("6 bytes") << reply.left(6) << 1 << false << 0;
    QTest::newRow("empty") << QByteArray() << 1 << false << 0;
}

void TestFrames::modbus_fixed_form() {
    QFETCH(QByteArray, buf);
    QFETCH(int, address);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const frames::RegisterValue r = frames::modbus_check_fixed(buf, address);
    QCOMPARE(r.ok, ok);
    // The value counts only when the check succeeds; the 0 in refused rows is a filler and is not
    // compared.
    if (ok) {
        QCOMPARE(int(r.value), value);
    }
}

// The end form measures from the back of the buffer: the last two bytes are the CRC and the two
// before them the value. Extra bytes at the end therefore break the check, where the fixed form
// would ignore them.
void TestFrames::modbus_end_form_read_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    const QByteArray reply = hex("01 03 02 04 D2 3A D9");
    QTest::newRow("reply carrying 1234") << reply << 1 << true << 1234;
    QTest::newRow("address FF accepted while configured 5")
        << frames::append_crc(hex("FF 03 02 04 D2")) << 5 << true << 1234;
    QTest::newRow("other address") << reply << 2 << false << 0;
    // Two registers, 1 and 2, are in the reply. The end form returns the last one, 2; offsets 3
    // and 4 would have given 1.
    QTest::newRow("value is just before the CRC")
        << frames::append_crc(hex("01 03 04 00 01 00 02")) << 1 << true << 2;
    // Not 00: a zero byte after this CRC happens to leave a matching CRC at the end.
    QTest::newRow("a trailing byte breaks the CRC at the end")
        << reply + hex("55") << 1 << false << 0;
    QTest::newRow("bad CRC") << hex("01 03 02 04 D2 3A D8") << 1 << false << 0;
    QTest::newRow("5-byte exception reply")
        << frames::append_crc(hex("01 83 02")) << 1 << false << 0;
    QTest::newRow("empty") << QByteArray() << 1 << false << 0;
}

void TestFrames::modbus_end_form_read() {
    QFETCH(QByteArray, buf);
    QFETCH(int, address);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const frames::RegisterValue r = frames::modbus_check_end_read(buf, address);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QCOMPARE(int(r.value), value);
    }
}

// A device confirms a Modbus single-register write by echoing the request, so the rows build their
// replies with modbus_write_request. This check also compares the register, which a read reply
// does not carry.
void TestFrames::modbus_end_form_write_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("reg");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    const QByteArray echo = frames::modbus_write_request(1, 0x06, 0x0200, 1234);
    QTest::newRow("echo of the write") << echo << 1 << 0x0200 << true << 1234;
    // The echo of -1 is read back as the unsigned 65535, so a caller comparing it with the value
    // it wrote must first bring both to 16 bits.
    QTest::newRow("echo of -1") << frames::modbus_write_request(1, 0x06, 0x0200, -1) << 1 << 0x0200
                                << true << 65535;
    QTest::newRow("address FF accepted while configured 5")
        << frames::modbus_write_request(0xFF, 0x06, 0x0200, 7) << 5 << 0x0200 << true << 7;
    QTest::newRow("other register") << echo << 1 << 0x0201 << false << 0;
    QTest::newRow("other address") << echo << 3 << 0x0200 << false << 0;
    // The CRC and address of this reply are good. It has to fail because its function is 03 and
    // the bytes in the register's place are 02 04, not 02 00.
    QTest::newRow("read reply instead of an echo")
        << hex("01 03 02 04 D2 3A D9") << 1 << 0x0200 << false << 0;
    // Address, register and CRC all match here, so only the function code separates this frame
    // from a real echo.
    QTest::newRow("function 03 with matching register")
        << frames::append_crc(hex("01 03 02 00 04 D2")) << 1 << 0x0200 << false << 0;
    QTest::newRow("bad CRC") << echo.left(7) + hex("00") << 1 << 0x0200 << false << 0;
    QTest::newRow("5-byte exception reply")
        << frames::append_crc(hex("01 86 02")) << 1 << 0x0200 << false << 0;
}

void TestFrames::modbus_end_form_write() {
    QFETCH(QByteArray, buf);
    QFETCH(int, address);
    QFETCH(int, reg);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const frames::RegisterValue r =
        frames::modbus_check_end_write(buf, address, std::uint16_t(reg));
    QCOMPARE(r.ok, ok);
    if (ok) {
        QCOMPARE(int(r.value), value);
    }
}

// ---------------------------------------------------------------- AD DA

void TestFrames::adda_frame_data() {
    // Each expected frame is AD DA, a two-byte length with the high byte first, the address, a
    // constant 01, the command, the payload and the CRC. The length is 9 plus the payload size: 2
    // payload bytes give 00 0B, and 13 give 00 16.
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("information request, address 1") << 0x01 << 0x30 << QByteArray() << hex(kFrame9);
    QTest::newRow("information request, address FF")
        << 0xFF << 0x30 << QByteArray() << hex("AD DA 00 09 FF 01 30 46 D8");
    // The payload is a code and its argument: 04 selects the custom divider and 10 is 16 in hex.
    // The next three rows use codes 01, 02 and 03 with a zero argument.
    QTest::newRow("frequency, custom divider 16") << 0xFF << 0x32 << hex("04 10") << hex(kFrame11);
    QTest::newRow("frequency, restore default")
        << 0xFF << 0x32 << hex("01 00") << hex("AD DA 00 0B FF 01 32 01 00 93 88");
    QTest::newRow("frequency, automatic")
        << 0xFF << 0x32 << hex("02 00") << hex("AD DA 00 0B FF 01 32 02 00 93 78");
    QTest::newRow("frequency, query")
        << 0xFF << 0x32 << hex("03 00") << hex("AD DA 00 0B FF 01 32 03 00 92 E8");
    QTest::newRow("version query")
        << 0xFF << 0x04 << QByteArray() << hex("AD DA 00 09 FF 01 04 47 0F");
    QTest::newRow("speed by code 8")
        << 0xFF << 0x05 << hex("00 08") << hex("AD DA 00 0B FF 01 05 00 08 22 10");
    // The speed travels in hundreds: 04 80 is 1152, which stands for 115200.
    QTest::newRow("speed by value 115200")
        << 0xFF << 0x06 << hex("04 80") << hex("AD DA 00 0B FF 01 06 04 80 D0 B6");
    // After 00 01 come the six letters of fw.bin, then 04 00 for 1024 and 00 03 for 3, both high
    // byte first, and a closing 00.
    QTest::newRow("handshake fw.bin, 1024 bytes, 3 packets")
        << 0xFF << 0x01 << hex("00 01 66 77 2E 62 69 6E 04 00 00 03 00")
        << hex("AD DA 00 16 FF 01 01 00 01 66 77 2E 62 69 6E 04 00 00 03 00 20 F3");
    QTest::newRow("waveform, mode 0, install off")
        << 0xFF << 0x31 << hex("01 40 00 96 00 00 00 00")
        << hex("AD DA 00 11 FF 01 31 01 40 00 96 00 00 00 00 39 B2");
    // 06 68 is mode 1640 with the high byte first, and the 01 after it is the install flag that is
    // 00 in the row above.
    QTest::newRow("waveform, mode 1640, install on")
        << 0x01 << 0x31 << hex("01 40 00 96 06 68 01 00")
        << hex("AD DA 00 11 01 01 31 01 40 00 96 06 68 01 00 8E 9D");
}

void TestFrames::adda_frame() {
    QFETCH(int, address);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(frames::adda_frame(std::uint8_t(address), std::uint8_t(command), payload), expected);
}

// adda_locate searches a buffer for a frame and returns its bytes alone. Apart from the 11-byte
// and the empty buffer, the rows that expect no frame are at least 12 bytes long, so they fail for
// the reason in their name and not for being short.
void TestFrames::adda_locate_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<QByteArray>("frame");  // empty: no frame

    const QByteArray f11 = hex(kFrame11);
    const QByteArray f9 = hex(kFrame9);
    // Only the last CRC byte changes, from 14 to 15; header and length stay plausible.
    QByteArray bad11 = f11;
    bad11[10] = char(0x15);
    // A 13-byte frame with a correct CRC, for cutting short.
    const QByteArray f13 = frames::adda_frame(0x01, 0xB0, hex("01 02 03 04"));
    // Declared length 8 whose 8 bytes nevertheless end in a matching CRC.
    const QByteArray short8 = frames::append_crc(hex("AD DA 00 08 01 01"));

    // A buffer of exactly 11 bytes yields nothing, even though it is one complete frame; one more
    // byte, as in the next row, and the frame is found. adda_whole_buffer accepts these same 11
    // bytes.
    QTest::newRow("11-byte buffer with a whole frame") << f11 << QByteArray();
    QTest::newRow("frame and one trailing byte") << f11 + hex("00") << f11;
    QTest::newRow("9-byte frame and trailing bytes") << f9 + hex("01 02 03") << f9;
    QTest::newRow("noise in front") << hex("00 13 7F") + f11 << f11;
    // The first AD is followed by another AD, so the search must try again from the second one
    // instead of skipping both.
    QTest::newRow("stray AD in front") << hex("AD") + f11 << f11;
    QTest::newRow("noise both sides") << hex("55") + f13 + hex("AD DA") << f13;
    // The search settles on the first header. When the CRC of that frame fails, it does not go on
    // to the valid frame behind it.
    QTest::newRow("bad CRC hides a later valid frame") << bad11 + f11 << QByteArray();
    // The CRC over the declared 8 bytes matches, so only the minimum length can refuse this one.
    // Header, length, address, constant, command and CRC already take 9 bytes.
    QTest::newRow("declared length below 9") << short8 + hex("00 00 00 00") << QByteArray();
    // The frame declares 13 bytes but only 12 are there. The length must be held against the
    // buffer before the CRC is read.
    QTest::newRow("declared length past the end") << f13.left(12) << QByteArray();
    QTest::newRow("declared length 0xFFFF")
        << hex("AD DA FF FF 01 01 30 00 00 00 00 00") << QByteArray();
    QTest::newRow("declared length 0")
        << hex("AD DA 00 00 01 01 30 00 00 00 00 00") << QByteArray();
    QTest::newRow("no header") << hex("00 01 02 03 04 05 06 07 08 09 0A 0B") << QByteArray();
    // The header is found, but there are no length bytes after it to read.
    QTest::newRow("header in the last two bytes")
        << hex("00 00 00 00 00 00 00 00 00 00 AD DA") << QByteArray();
    QTest::newRow("lone AD at the end")
        << hex("00 00 00 00 00 00 00 00 00 00 00 AD") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFrames::adda_locate() {
    QFETCH(QByteArray, buf);
    QFETCH(QByteArray, frame);
    QCOMPARE(frames::adda_locate(buf), frame);
}

// This check looks only at both ends of the buffer: AD DA at the very start and a matching CRC at
// the very end. It does not search, so noise on either side makes it fail.
void TestFrames::adda_whole_buffer_data() {
    QTest::addColumn<QByteArray>("buf");
    QTest::addColumn<bool>("found");

    const QByteArray f11 = hex(kFrame11);
    QTest::newRow("11-byte frame") << f11 << true;
    QTest::newRow("15-byte reply")
        << frames::adda_frame(0x01, 0x32, hex("01 00 01 2C 00 00")) << true;
    // The declared length is 0, yet the buffer passes, because header and CRC are right.
    QTest::newRow("length field not consulted")
        << frames::append_crc(hex("AD DA 00 00 FF 01 32 04 10")) << true;
    QTest::newRow("trailing byte") << f11 + hex("55") << false;
    QTest::newRow("noise in front") << hex("00") + f11 << false;
    QTest::newRow("bad CRC") << f11.left(10) + hex("00") << false;
    // The CRC is computed over the wrong header and matches, so the header comparison alone must
    // refuse it.
    QTest::newRow("wrong header") << frames::append_crc(hex("AD DB 00 0B FF 01 32 04 10")) << false;
    QTest::newRow("header alone") << hex("AD DA") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestFrames::adda_whole_buffer() {
    QFETCH(QByteArray, buf);
    QFETCH(bool, found);
    QCOMPARE(frames::adda_whole_buffer(buf), found);
}

// ---------------------------------------------------------------- text forms

void TestFrames::hex_text_data() {
    // Blanks split the text into runs, and each run is read in pairs from the left; a digit left
    // over becomes a byte of its own. Pairs never reach across a blank.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("pairs with blanks") << "01 03 01 01" << hex("01 03 01 01") << true;
    QTest::newRow("pairs without blanks") << "01030101" << hex("01 03 01 01") << true;
    QTest::newRow("lone digits") << "1 2 3" << hex("01 02 03") << true;
    QTest::newRow("odd digit at the end") << "123" << hex("12 03") << true;
    // The run 012 gives 01 and 02, and the 3 after the blank gives 03. Joining across the blank
    // would have made 01 23.
    QTest::newRow("pair then lone digit") << "012 3" << hex("01 02 03") << true;
    QTest::newRow("both letter cases") << "ad DA fF" << hex("AD DA FF") << true;
    QTest::newRow("blanks at the ends and between") << " \t01  03\r\n" << hex("01 03") << true;
    QTest::newRow("white space only") << " \t \n" << QByteArray() << true;
    QTest::newRow("empty") << "" << QByteArray() << true;
    QTest::newRow("invalid pair alone") << "0G" << QByteArray() << false;
    // An invalid pair adds no byte and clears the valid flag, but reading goes on, so 01 is still
    // returned.
    QTest::newRow("invalid first pair") << "G0 01" << hex("01") << false;
    QTest::newRow("invalid pair in the middle") << "01 0G 03" << hex("01 03") << false;
    QTest::newRow("invalid lone character") << "01 G 03" << hex("01 03") << false;
    // The prefix is not understood: 0x is taken as an invalid pair and dropped, and 12 is read as
    // usual.
    QTest::newRow("0x prefix") << "0x12" << hex("12") << false;
    // These characters are digits in Unicode but not ASCII, so a test such as QChar::isDigit would
    // wrongly let them through.
    QTest::newRow("full-width digits") << QStringLiteral("１２") << QByteArray() << false;
}

void TestFrames::hex_text() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const frames::HexText result = frames::hex_text_to_bytes(text);
    // The bytes are compared in invalid rows too, since the readable part of a bad text is part of
    // the result.
    QCOMPARE(result.bytes, bytes);
    QCOMPARE(result.valid, valid);
}

void TestFrames::hex_with_spaces_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << "";
    // A blank follows every byte, the last one included, so 4 bytes give 12 characters and two
    // such texts can be joined directly.
    QTest::newRow("upper case, two digits, trailing blank") << hex("00 0A FF 3c") << "00 0A FF 3C ";
}

void TestFrames::hex_with_spaces() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(frames::hex_with_spaces(bytes), text);
}

void TestFrames::escaped_byte_text_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("printable") << QByteArray("V1.0.3 ~") << "V1.0.3 ~";
    // The explicit size of 4 is needed: without it QByteArray would stop at the first zero byte
    // and hold only V1.
    QTest::newRow("zero padding") << QByteArray("V1\0\0", 4) << "V1\\x00\\x00";
    QTest::newRow("backslash doubled") << QByteArray("a\\b") << "a\\\\b";
    QTest::newRow("tab, line feed, carriage return") << QByteArray("\t\n\r") << "\\t\\n\\r";
    // 7F is escaped although it is within ASCII, and the hex digits are lower case, unlike those
    // of hex_with_spaces.
    QTest::newRow("other control and high bytes")
        << hex("01 1F 7F 80 FF") << "\\x01\\x1f\\x7f\\x80\\xff";
    QTest::newRow("single quote alone") << QByteArray("it's") << "it's";
    QTest::newRow("double quote alone") << QByteArray("\"x\"") << "\"x\"";
    // A single quote gets a backslash only when the text also holds a double quote; the double
    // quotes themselves stay as they are. The function must know the whole text before it can
    // write a single quote.
    QTest::newRow("single quote with a double quote") << QByteArray("\"it's\"") << "\"it\\'s\"";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestFrames::escaped_byte_text() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(frames::escaped_byte_text(bytes), text);
}

// This main creates no application object, which is enough because these tests use no event loop.
// The moc file included below is needed because a class with Q_OBJECT is defined in this source
// file.
QTEST_APPLESS_MAIN(TestFrames)
#include "tst_pure_frames.moc"
