// The bootloader's frames: cutting an image into packets, the requests of an upgrade and a
// version query, the baud code table and the reading of the bootloader's replies.
#include <QtTest>

#include "frames/frames.h"
#include "frames/upgrade_frames.h"
#include "support/pure/bytes.h"
#include "support/pure/test_image.h"

namespace uf = upgrade_frames;

namespace {}  // namespace

// Checks the bootloader protocol as pure functions from bytes to bytes, without a port or a clock.
// Requests are compared with frames written out by hand; an image is cut into packets and put
// together again; replies go through read_reply(), which has to fill the fields its command
// carries and leave the others at their "nothing" values. The frames share one layout: AD DA, a
// two-byte length, address, 01, command, payload and a two-byte CRC. The length counts the whole
// frame, CRC included.
class TestUpgradeFrames : public QObject {
    Q_OBJECT

  private slots:
    void requests_data();
    void requests();
    void cutting_data();
    void cutting();
    void packet_with_crc();
    void baud_codes();
    void replies_data();
    void replies();
};

void TestUpgradeFrames::requests_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // Nine bytes in all, so the length field reads 00 09 although this request has no payload.
    QTest::newRow("version query")
        << uf::version_query_frame(0xFF) << hex("AD DA 00 09 FF 01 04 47 0F");
    QTest::newRow("speed by code 8")
        << uf::speed_by_code_frame(8, 0xFF) << hex("AD DA 00 0B FF 01 05 00 08 22 10");
    // The speed travels in hundreds of baud: 115200 / 100 = 1152 = 0x0480, sent high byte first.
    QTest::newRow("speed by value 115200")
        << uf::speed_by_value_frame(115200 / 100, 0xFF) << hex("AD DA 00 0B FF 01 06 04 80 D0 B6");
    // After 00 01 come the six name bytes, the packet size 1024 as 04 00, the packet count 3 as 00
    // 03 and the resume flag 00. The directory part of the path is not sent.
    QTest::newRow("handshake fw.bin")
        << uf::handshake_frame(QStringLiteral("C:/fw/fw.bin"), 0xFF, 1024, 3, 0)
        << hex("AD DA 00 16 FF 01 01 00 01 66 77 2E 62 69 6E 04 00 00 03 00 20 F3");
    // The address travels as its low 8 bits.
    QTest::newRow("address 300") << uf::version_query_frame(300)
                                 << frames::append_crc(hex("AD DA 00 09 2C 01 04"));
    QTest::newRow("speed by value 57600") << uf::speed_by_value_frame(576, 1)
                                          << frames::append_crc(hex("AD DA 00 0B 01 01 06 02 40"));
    QTest::newRow("speed by value 9600")
        << uf::speed_by_value_frame(96, 1) << frames::append_crc(hex("AD DA 00 0B 01 01 06 00 60"));
    // The name is the part after the last "/", in UTF-8; the length counts its bytes.
    QTest::newRow("Chinese file name, resume")
        << uf::handshake_frame(QString::fromUtf8("C:/fw/新固件.bin"), 1, 128, 313, 1)
        << frames::append_crc(hex("AD DA 00 1D 01 01 01 00 01") +
                              QString::fromUtf8("新固件.bin").toUtf8() + hex("00 80 01 39 01"));
}

void TestUpgradeFrames::requests() {
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Hex text with spaces makes a mismatch readable byte by byte in the test output.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestUpgradeFrames::cutting_data() {
    QTest::addColumn<int>("image_size");
    QTest::addColumn<int>("packet_size");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");          // packet to look at
    QTest::addColumn<QByteArray>("header");  // its 13 header bytes

    // A cut packet is the 13 header bytes plus its payload. Its length field already counts the
    // CRC that packet_frame() adds later: 13 + 1024 + 2 = 1039 = 0x040F.
    QTest::newRow("3072 by 1024: the last packet is whole")
        << 3072 << 1024 << 255 << 3 << 2 << hex("AD DA 04 0F FF 01 02 00 01 00 03 00 03");
    QTest::newRow("2500 by 1024: first packet")
        << 2500 << 1024 << 255 << 3 << 0 << hex("AD DA 04 0F FF 01 02 00 01 00 01 00 03");
    // 2500 - 2 * 1024 leaves 452 bytes, and 452 + 15 = 467 = 0x01D3. The last packet is sent
    // short, not padded.
    QTest::newRow("2500 by 1024: short last packet")
        << 2500 << 1024 << 255 << 3 << 2 << hex("AD DA 01 D3 FF 01 02 00 01 00 03 00 03");
    QTest::newRow("100 by 1024: one packet")
        << 100 << 1024 << 255 << 1 << 0 << hex("AD DA 00 73 FF 01 02 00 01 00 01 00 01");
    // 40000 / 128 = 312.5, so there are 313 packets (0x0139). Index 299 is packet 300 (0x012C),
    // which needs both bytes of the number field; numbers on the wire start at 1.
    QTest::newRow("40000 by 128: packet 300")
        << 40000 << 128 << 255 << 313 << 299 << hex("AD DA 00 8F FF 01 02 00 01 01 2C 01 39");
    QTest::newRow("address 300 goes out as 0x2C")
        << 600 << 512 << 300 << 2 << 1 << hex("AD DA 00 67 2C 01 02 00 01 00 02 00 02");
    QTest::newRow("empty image: no packets") << 0 << 1024 << 255 << 0 << -1 << QByteArray();
}

void TestUpgradeFrames::cutting() {
    QFETCH(int, image_size);
    QFETCH(int, packet_size);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QByteArray, header);

    const QByteArray image = image_of(image_size);
    const QList<QByteArray> packets = uf::cut_image(image, packet_size, address);
    QCOMPARE(packets.size(), count);
    // An empty image has no packet to look at, and at(-1) would be out of range.
    if (index < 0)
        return;
    QCOMPARE(packets.at(index).left(13).toHex(' '), header.toHex(' '));
    // The payloads, in order, are the image.
    QByteArray joined;
    for (const QByteArray& p : packets) {
        QVERIFY(p.size() <= packet_size + 13);
        joined.append(p.mid(13));
    }
    QCOMPARE(joined, image);
    // mid() stops at the end of the image, so the same expression also fits a short last packet.
    QCOMPARE(packets.at(index).mid(13), image.mid(index * packet_size, packet_size));
}

void TestUpgradeFrames::packet_with_crc() {
    const QList<QByteArray> packets = uf::cut_image(image_of(2500), 1024, 255);
    // The arguments after the list are the packet count and the index from 0; index 2 gives the
    // packet numbered 3.
    const QByteArray third = uf::packet_frame(packets, 3, 2);
    QCOMPARE(third.size(), 452 + 15);
    QVERIFY(frames::crc_ok_at_end(third));
    QCOMPARE(third.left(third.size() - 2), packets.at(2));
    // No frame for an index that is not below the count, or that names no stored packet.
    QVERIFY(uf::packet_frame(packets, 3, 3).isEmpty());
    QVERIFY(uf::packet_frame(packets, 3, -1).isEmpty());
    // The index is below the stated count of 5, but the list holds three packets, so the list's
    // own size has to be checked as well.
    QVERIFY(uf::packet_frame(packets, 5, 4).isEmpty());
    QVERIFY(uf::packet_frame({}, 0, 0).isEmpty());
}

void TestUpgradeFrames::baud_codes() {
    // Codes are positions in this list. 9600 stands at both 0 and 1, so a search by speed returns
    // 0 while both codes read back as 9600.
    QCOMPARE(uf::baud_table(), QStringList({"9600", "9600", "14400", "19200", "38400", "56000",
                                            "57600", "76800", "115200", "128000"}));
    QCOMPARE(uf::first_code_of(9600), 0);
    QCOMPARE(uf::first_code_of(57600), 6);
    QCOMPARE(uf::first_code_of(115200), 8);
    // The result equals the code of 9600, so a caller cannot tell an unlisted speed from 9600 by
    // the code alone.
    QCOMPARE(uf::first_code_of(2400), 0);  // not in the table
    QCOMPARE(uf::baud_for_code(1), 9600);
    // Codes outside 0 to 9 give 0, meaning no speed.
    QCOMPARE(uf::baud_for_code(10), 0);
    QCOMPARE(uf::baud_for_code(-1), 0);
}

void TestUpgradeFrames::replies_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("baud");

    const QByteArray accepted = frames::adda_frame(0xFF, 0x81, hex("00 01 00 03 00"));
    const QByteArray ack = frames::adda_frame(0xFF, 0x82, hex("00 01 01 2C 01 2C 00"));
    QTest::newRow("0x81 accepted") << accepted << 0x81 << 0 << -1 << QByteArray() << 0;
    QTest::newRow("0x81 refused 0x11") << frames::adda_frame(0xFF, 0x81, hex("00 01 00 03 11"))
                                       << 0x81 << 0x11 << -1 << QByteArray() << 0;
    // The frame itself has 11 bytes; the extra 00 lifts the buffer to the 12 that the locator asks
    // for. The command is then read, but the status stays -1.
    QTest::newRow("0x81 too short for its status")
        << frames::adda_frame(0xFF, 0x81, hex("00 01")) + hex("00") << 0x81 << -1 << -1
        << QByteArray() << 0;
    QTest::newRow("0x82 packet 300 taken") << ack << 0x82 << 0 << 300 << QByteArray() << 0;
    // The payload after 00 01 is packet number 00 10 (16), packet count 00 20 (32) and status 05.
    QTest::newRow("0x82 wants packet 16")
        << frames::adda_frame(0xFF, 0x82, hex("00 01 00 10 00 20 05")) << 0x82 << 5 << 16
        << QByteArray() << 0;
    // The number bytes are present but the status is not, and then neither is reported.
    QTest::newRow("0x82 too short") << frames::adda_frame(0xFF, 0x82, hex("00 01 00 10")) << 0x82
                                    << -1 << -1 << QByteArray() << 0;
    // The version is what remains between the first 16 payload bytes and the last 9, whatever its
    // length.
    QTest::newRow("0x84 version V1.2")
        << frames::adda_frame(1, 0x84, QByteArray(16, 'x') + "V1.2" + "202406010") << 0x84 << -1
        << -1 << QByteArray("V1.2") << 0;
    // Zero bytes are handed on as they came, so the version has length 3 and is not empty.
    QTest::newRow("0x84 zero-filled field")
        << frames::adda_frame(1, 0x84, QByteArray(16, 'x') + QByteArray(3, '\0') + "202406010")
        << 0x84 << -1 << -1 << QByteArray(3, '\0') << 0;
    // 7 header bytes, 16 + 9 payload bytes and 2 CRC bytes make 34, one short of room for a
    // version character.
    QTest::newRow("0x84 shorter than 35 bytes")
        << frames::adda_frame(1, 0x84, QByteArray(16, 'x') + "202406010") << 0x84 << -1 << -1
        << QByteArray() << 0;
    QTest::newRow("0x86 04 80") << frames::adda_frame(0xFF, 0x86, hex("04 80 00")) << 0x86 << -1
                                << -1 << QByteArray() << 115200;
    QTest::newRow("0x86 00 00 is no speed")
        << frames::adda_frame(0xFF, 0x86, hex("00 00 00")) << 0x86 << -1 << -1 << QByteArray() << 0;
    QTest::newRow("0x85 code 0") << frames::adda_frame(0xFF, 0x85, hex("00 00 00")) << 0x85 << -1
                                 << -1 << QByteArray() << 9600;
    QTest::newRow("0x85 code 1") << frames::adda_frame(0xFF, 0x85, hex("00 01 00")) << 0x85 << -1
                                 << -1 << QByteArray() << 9600;
    QTest::newRow("0x85 code 10 ignored")
        << frames::adda_frame(0xFF, 0x85, hex("00 0A 00")) << 0x85 << -1 << -1 << QByteArray() << 0;
    // The noise holds an AD without a DA behind it, which must not be taken for the start of a
    // frame.
    QTest::newRow("noise before the frame")
        << hex("00 13 AD 37") + accepted << 0x81 << 0 << -1 << QByteArray() << 0;
    QTest::newRow("two frames: the first counts")
        << accepted + ack << 0x81 << 0 << -1 << QByteArray() << 0;
    QTest::newRow("bad CRC") << accepted.left(accepted.size() - 1) + hex("00") << -1 << -1 << -1
                             << QByteArray() << 0;
    QTest::newRow("incomplete frame")
        << ack.left(ack.size() - 1) << -1 << -1 << -1 << QByteArray() << 0;
    // The locator ignores any buffer below 12 bytes, even a whole 11-byte frame.
    QTest::newRow("11-byte speed reply ignored")
        << frames::adda_frame(0xFF, 0x86, hex("04 80")) << -1 << -1 << -1 << QByteArray() << 0;
}

void TestUpgradeFrames::replies() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, command);
    QFETCH(int, status);
    QFETCH(int, number);
    QFETCH(QByteArray, version);
    QFETCH(int, baud);

    // Each row compares every field, so a reply that filled a field belonging to another command
    // would fail here.
    const uf::Reply reply = uf::read_reply(buffer);
    QCOMPARE(reply.command, command);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.packet_number, number);
    QCOMPARE(reply.version, version);
    QCOMPARE(reply.new_baud, baud);
}

QTEST_APPLESS_MAIN(TestUpgradeFrames)
#include "tst_pure_upgrade_frames.moc"
