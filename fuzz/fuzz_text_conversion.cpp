// Hex text typed by the user (the terminal page's send box, the distance page's trigger) and
// the two texts made of received bytes: the traffic log's hex and the escaped byte text of
// version and model strings.
//
// Input: read as UTF-8 text for the hex reader, as bytes for the two renderings. Hex text the
// program renders must read back as the bytes; text accepted as valid holds only hex digits
// and blanks; the escaped text is printable ASCII and unescapes to the bytes.
#include <cstdint>

#include "frames/frames.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<QByteArray> seeds() {
    return {
        "01 03 01 01", "01030101", "1 2 3", "123", "012 3", "ad DA fF", " \t01  03\r\n",
        " \t \n", "", "0G", "G0 01", "01 0G 03", "01 G 03", "0x12", "\xef\xbc\x91\xef\xbc\x92",
        QByteArray("V1.0.3 ~"), QByteArray("V1\0\0", 4), QByteArray("a\\b"),
        QByteArray("\t\n\r"), QByteArray("\x01\x7f\x80\xff"), QByteArray("it's"),
        QByteArray("\"x\""), QByteArray("\"it's\""),
    };
}

int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Reads an escaped byte text back; false when it is not one.
bool unescape(const QString& text, QByteArray* out) {
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out->append(static_cast<char>(c.unicode()));
            continue;
        }
        if (++i >= text.size())
            return false;
        const char16_t e = text.at(i).unicode();
        if (e == u'\\' || e == u'\'')
            out->append(static_cast<char>(e));
        else if (e == u't')
            out->append('\t');
        else if (e == u'n')
            out->append('\n');
        else if (e == u'r')
            out->append('\r');
        else if (e == u'x' && i + 2 < text.size() && hex_value(text.at(i + 1)) >= 0 &&
                 hex_value(text.at(i + 2)) >= 0) {
            out->append(static_cast<char>(hex_value(text.at(i + 1)) * 16 +
                                          hex_value(text.at(i + 2))));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    // What a user types.
    const QString typed = QString::fromUtf8(bytes);
    const frames::HexText read = frames::hex_text_to_bytes(typed);
    int digits = 0;
    bool only_hex = true;
    for (const QChar c : typed) {
        if (c.isSpace())
            continue;
        ++digits;
        only_hex = only_hex && hex_value(c.toLower()) >= 0 && c.unicode() < 0x80;
    }
    if (read.valid)
        FUZZ_EXPECT(only_hex);
    if (only_hex)
        FUZZ_EXPECT(read.valid);
    FUZZ_EXPECT(read.bytes.size() <= digits);

    // What the program renders reads back.
    const QString rendered = frames::hex_with_spaces(bytes);
    FUZZ_EXPECT(rendered.size() == 3 * bytes.size());
    const frames::HexText back = frames::hex_text_to_bytes(rendered);
    FUZZ_EXPECT(back.valid && back.bytes == bytes);
    const frames::HexText plain = frames::hex_text_to_bytes(QString::fromLatin1(bytes.toHex()));
    FUZZ_EXPECT(plain.valid && plain.bytes == bytes);

    // The escaped text.
    const QString escaped = frames::escaped_byte_text(bytes);
    for (const QChar c : escaped)
        FUZZ_EXPECT(c.unicode() >= 0x20 && c.unicode() <= 0x7E);
    QByteArray unescaped;
    FUZZ_EXPECT(unescape(escaped, &unescaped) && unescaped == bytes);
    return 0;
}
