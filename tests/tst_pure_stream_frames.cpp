// Framing by structure for the self-sending distance protocols: frames found in a stream that
// arrives in arbitrary chunks, with noise, bad checks and a cut-off end.
#include <QtTest>
#include <array>

#include "frames/distance_frames.h"
#include "frames/stream_frames.h"
#include "sim/sensor_frames.h"
#include "support/pure/bytes.h"

using distance_frames::CustomLayout;
using stream_frames::StreamFramer;
using stream_frames::StreamLayout;
using Values = std::array<int, 4>;
using Chunks = QList<QByteArray>;
using ValueList = QVector<Values>;

// Feeds byte streams to the framer and checks which frames come out, what they read as and which
// bytes stay behind. The table-driven test builds a layout from the mode, passes the chunks to one
// StreamFramer in order and reads every returned frame with the parser for the same mode. The
// framer carries its unfinished tail from one feed to the next, so each case starts with a fresh
// one. The other tests compare this with a single call over the whole stream, bound the tail's
// size, and pin which modes are framed at all. QtTest passes table columns as meta types, so these
// declarations must stand at global scope before the first column uses them.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(ValueList)
Q_DECLARE_METATYPE(CustomLayout)

namespace {

// A valid four-byte frame: for 1234 it is FF 04 D2 D5, where the last byte is the low byte of FF +
// 04 + D2 = 1D5.
QByteArray d(int distance) {
    return sim::distance_frame(distance);
}

// A valid ten-byte frame: start byte, four values of two bytes with the high byte first, then the
// low byte of the sum of all nine.
QByteArray four(int a, int b, int c, int e) {
    const int values[4] = {a, b, c, e};
    return sim::four_distance_frame(values);
}

// The frame length follows from these fields as offset + count * bits / 8 + 1, so custom(2, 16, 1,
// ...) describes 1 + 4 + 1 = 6 bytes.
CustomLayout custom(int count, int bits, int offset, bool low_first) {
    CustomLayout layout;
    layout.value_count = count;
    layout.value_bits = bits;
    layout.value_offset = offset;
    layout.low_first = low_first;
    return layout;
}

// `whole` cut into pieces of `size` bytes (the last one shorter).
Chunks pieces(const QByteArray& whole, int size) {
    Chunks out;
    // `size` must be positive, or the loop does not advance. mid() shortens the last piece by
    // itself, and an empty `whole` gives no chunks.
    for (int i = 0; i < whole.size(); i += size)
        out << whole.mid(i, size);
    return out;
}

}  // namespace

class TstPureStreamFrames : public QObject {
    Q_OBJECT
  private slots:
    // QtTest pairs each test with the slot of the same name plus _data and runs the test once per
    // row, so the two names must change together.
    void framing_cases_data();
    void framing_cases();
    void one_call_agrees_with_chunks();
    void keeps_less_than_a_frame();
    void only_self_sending_protocols_are_framed_data();
    void only_self_sending_protocols_are_framed();
};

void TstPureStreamFrames::framing_cases_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<CustomLayout>("layout");
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<ValueList>("readings");
    QTest::addColumn<QByteArray>("kept");

    // Modes 0 and 4 have a fixed frame, so their rows pass a default layout just to fill the
    // column.
    const CustomLayout none;
    QTest::newRow("one frame in one chunk")
        << 0 << none << Chunks{hex("FF04D2D5")} << ValueList{{1234, 0, 0, 0}} << QByteArray();
    QTest::newRow("split across chunks") << 0 << none << Chunks{hex("FF"), hex("04"), hex("D2D5")}
                                         << ValueList{{1234, 0, 0, 0}} << QByteArray();
    // The cut falls after the second frame's start byte and high byte. The first frame must come
    // out at once while those two bytes wait for the next chunk.
    QTest::newRow("split inside the second of two")
        << 0 << none << Chunks{d(100) + d(200).left(2), d(200).mid(2)}
        << ValueList{{100, 0, 0, 0}, {200, 0, 0, 0}} << QByteArray();
    QTest::newRow("back to back")
        << 0 << none << Chunks{d(1) + d(2) + d(3) + d(65535)}
        << ValueList{{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {65535, 0, 0, 0}} << QByteArray();
    QTest::newRow("byte by byte") << 0 << none << pieces(d(300) + d(301) + d(302), 1)
                                  << ValueList{{300, 0, 0, 0}, {301, 0, 0, 0}, {302, 0, 0, 0}}
                                  << QByteArray();
    // The trailing 55 AA 01 holds no start byte, so no part of it can begin a frame and nothing is
    // kept.
    QTest::newRow("noise between frames")
        << 0 << none << Chunks{hex("0012") + d(500) + hex("AB") + d(501) + hex("55AA01")}
        << ValueList{{500, 0, 0, 0}, {501, 0, 0, 0}} << QByteArray();
    // A start byte inside the noise begins a candidate that fails its check and is skipped.
    QTest::newRow("start byte in the noise")
        << 0 << none << Chunks{hex("FF01") + d(42)} << ValueList{{42, 0, 0, 0}} << QByteArray();
    // The right check would be D5. After the failure the search goes on behind the rejected start
    // byte, so the good frame that follows is still found.
    QTest::newRow("bad check") << 0 << none << Chunks{hex("FF04D2D6") + d(7)}
                               << ValueList{{7, 0, 0, 0}} << QByteArray();
    // FF 00 0A could still become a frame with the next chunk, so all three bytes must be kept.
    QTest::newRow("cut off at the end")
        << 0 << none << Chunks{d(9) + d(10).left(3)} << ValueList{{9, 0, 0, 0}} << d(10).left(3);
    QTest::newRow("noise at the end is not kept")
        << 0 << none << Chunks{d(9) + hex("0102")} << ValueList{{9, 0, 0, 0}} << QByteArray();
    QTest::newRow("four-distance frame") << 4 << none << Chunks{hex("FF006400C8012C0190E9")}
                                         << ValueList{{100, 200, 300, 400}} << QByteArray();
    // The stream is 1 + 10 + 10 + 10 + 6 = 37 bytes, cut by sevens, so every frame straddles a
    // chunk border. The third group ends in EA where E9 is right and gives no reading, and the six
    // bytes at the end stay kept.
    QTest::newRow("four-distance frames split, noisy, one bad")
        << 4 << none
        << pieces(hex("77") + four(1, 2, 3, 4) + hex("FF006400C8012C0190EA") + four(5, 6, 7, 8) +
                      four(9, 10, 11, 12).left(6),
                  7)
        << ValueList{{1, 2, 3, 4}, {5, 6, 7, 8}} << four(9, 10, 11, 12).left(6);
    // The user's layout has no header and no check: frames are cut by their length, one byte
    // past the last value.
    QTest::newRow("custom 8 bits")
        << 7 << custom(2, 8, 1, false) << Chunks{hex("0A0B0C"), hex("0D0E0F"), hex("101112")}
        << ValueList{{0x0B, 0x0C, 0, 0}, {0x0F, 0x10, 0, 0}} << hex("12");
    // With offset 0 and one value a frame is two bytes: 01 is the value and 02 the extra byte that
    // closes the frame.
    QTest::newRow("custom 8 bits, low first changes nothing")
        << 7 << custom(1, 8, 0, true) << Chunks{hex("0102"), hex("0304")}
        << ValueList{{1, 0, 0, 0}, {3, 0, 0, 0}} << QByteArray();
    QTest::newRow("custom 16 bits high first")
        << 7 << custom(2, 16, 1, false) << Chunks{hex("AA0304"), hex("0064BB") + hex("AA00")}
        << ValueList{{0x0304, 0x0064, 0, 0}} << hex("AA00");
    // The first frame has the value bytes of the high-first row above, so 03 04 now reads 0x0403
    // and 00 64 reads 0x6400.
    QTest::newRow("custom 16 bits low first")
        << 7 << custom(2, 16, 1, true) << Chunks{hex("AA03040064BB"), hex("AA01000200CC")}
        << ValueList{{0x0403, 0x6400, 0, 0}, {0x0001, 0x0002, 0, 0}} << QByteArray();
    // The frame is 3 + 4 * 2 + 1 = 12 bytes and arrives as 5, 5 and 2, so it is complete only with
    // the last chunk.
    QTest::newRow("custom four values at offset 3")
        << 7 << custom(4, 16, 3, false) << pieces(hex("010302000100020003000499"), 5)
        << ValueList{{1, 2, 3, 4}} << QByteArray();
}

void TstPureStreamFrames::framing_cases() {
    QFETCH(int, mode);
    QFETCH(CustomLayout, layout);
    QFETCH(Chunks, chunks);
    QFETCH(ValueList, readings);
    QFETCH(QByteArray, kept);

    // One framer serves all chunks of a row, because a frame split between chunks is joined from
    // what the framer kept.
    StreamFramer framer(stream_frames::layout_of_mode(mode, layout, false));
    ValueList got;
    for (const QByteArray& chunk : chunks) {
        for (const QByteArray& frame : framer.feed(chunk)) {
            // Each frame is read by the page's own parser for the mode.
            const distance_frames::Reading reading =
                distance_frames::read_reply(mode, frame, 1, 1, layout);
            QVERIFY2(reading.has_value(), frame.toHex(' ').constData());
            got << *reading;
        }
    }
    // Readings are compared after the last chunk, so a row fixes their order and number but not
    // which chunk completed them.
    QCOMPARE(got, readings);
    QCOMPARE(framer.kept().toHex(' '), kept.toHex(' '));
}

// One call over the whole stream finds what the chunks found, and says how much it consumed.
void TstPureStreamFrames::one_call_agrees_with_chunks() {
    // The lone FF at index 5 starts the candidate FF FF 00 0C, whose sum gives FE and not 0C. The
    // search must then move on by a single byte, or it would miss the real frame at index 6.
    const QByteArray stream = hex("00") + d(11) + hex("FF") + d(12) + d(13).left(2);
    const StreamLayout layout = stream_frames::layout_of_mode(0, {}, false);
    const stream_frames::StructuredFrames found = stream_frames::take_frames(stream, layout);
    QCOMPARE(found.frames, (QVector<QByteArray>{d(11), d(12)}));
    // Where each frame stands, so that the bytes between them can be shown as they came.
    QCOMPARE(found.starts, (QVector<int>{1, 6}));
    // The stream has 12 bytes and the last two, FF 00, may still become a frame, so 10 are
    // consumed.
    QCOMPARE(found.consumed, stream.size() - 2);
}

// Whatever a line brings, the framer never holds a whole frame's worth of bytes.
void TstPureStreamFrames::keeps_less_than_a_frame() {
    for (const int mode : {0, 4, 7}) {
        const CustomLayout layout = custom(4, 16, 20, false);
        StreamFramer framer(stream_frames::layout_of_mode(mode, layout, false));
        const int length = stream_frames::frame_bytes(framer.layout());
        // Zero is the length of a layout that is not framed, and the strict bound below could not
        // hold for it even with nothing kept.
        QVERIFY(length > 0);
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes in
        // every run, so a failure can be repeated.
        quint32 seed = 7;
        for (int i = 0; i < 2000; ++i) {
            QByteArray chunk;
            for (int k = 0; k < 1 + i % 13; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Many start bytes, so that candidates keep failing their check.
                chunk.append(static_cast<char>((seed >> 16) % 3 == 0 ? 0xFF : (seed >> 8)));
            }
            framer.feed(chunk);
            QVERIFY(framer.kept().size() < length);
        }
    }
}

// A frame length of 0 means the layout is not cut by structure. Mode 7 appears twice because its
// result depends on whether a trigger is sent.
void TstPureStreamFrames::only_self_sending_protocols_are_framed_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("sends_trigger");
    QTest::addColumn<int>("frame_bytes");
    QTest::newRow("自动串口") << 0 << false << 4;
    QTest::newRow("受控串口 keeps the gap") << 1 << false << 0;
    QTest::newRow("modbus keeps the gap") << 2 << false << 0;
    QTest::newRow("一拖四自动") << 4 << false << 10;
    QTest::newRow("一拖四受控 keeps the gap") << 5 << false << 0;
    QTest::newRow("QXV keeps the gap") << 6 << false << 0;
    QTest::newRow("custom listening") << 7 << false << 1 + 2 * 2 + 1;
    QTest::newRow("custom with a trigger keeps the gap") << 7 << true << 0;
}

void TstPureStreamFrames::only_self_sending_protocols_are_framed() {
    QFETCH(int, mode);
    QFETCH(bool, sends_trigger);
    QFETCH(int, frame_bytes);
    const StreamLayout layout =
        stream_frames::layout_of_mode(mode, custom(2, 16, 1, false), sends_trigger);
    QCOMPARE(stream_frames::frame_bytes(layout), frame_bytes);
    if (frame_bytes == 0) {
        // The input holds two valid frames of mode 0, so an empty result shows that framing is off
        // and not that the bytes were unsuitable. Nothing may be kept either, since no later chunk
        // would ever complete it.
        StreamFramer framer(layout);
        QVERIFY(framer.feed(d(1) + d(2)).isEmpty());
        QVERIFY(framer.kept().isEmpty());
    }
}

// Runs without an application object, so these tests cannot rely on an event loop. The .moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TstPureStreamFrames)
#include "tst_pure_stream_frames.moc"
