#include "pages/terminal/terminal_message.h"

#include <QTextCodec>

#include "frames/frames.h"

namespace terminal {

namespace {

QTextCodec* gb18030() {
    static QTextCodec* const codec = QTextCodec::codecForName("GB18030");
    return codec;
}

}  // namespace

QByteArray encode_gb18030(const QString& text) {
    return gb18030()->fromUnicode(text);
}

QString decode_gb18030(const QByteArray& bytes) {
    // Bytes that start no GB18030 character come out as replacement characters (or NUL) and
    // are dropped; a NUL byte carries no text either. A character cut off at the end of the
    // bytes stays in the converter's state and is not shown.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    QString text = gb18030()->toUnicode(bytes.constData(), bytes.size(), &state);
    text.remove(QChar(0));
    text.remove(QChar(QChar::ReplacementCharacter));
    return text;
}

Message build_message(const QString& text, const SendOptions& options) {
    Message m;
    if (text.isEmpty())
        return m;
    m.send = true;
    if (options.hex) {
        const frames::HexText hex = frames::hex_text_to_bytes(text);
        m.valid = hex.valid;
        m.bytes = hex.bytes;
    } else {
        m.bytes = encode_gb18030(text);
    }
    if (!m.valid) {
        m.send = false;
        m.bytes.clear();
        return m;
    }
    if (options.add_check) {
        switch (options.check_kind) {
            case Checksum::None:
                break;
            case Checksum::Add8:
                m.bytes.append(static_cast<char>(frames::add8(m.bytes)));
                break;
            case Checksum::ModbusCrc16:
                m.bytes = frames::append_crc(m.bytes);
                break;
        }
    }
    return m;
}

Checksum checksum_of_entry(int entry) {
    switch (entry) {
        case 0:
            return Checksum::Add8;
        case 1:
            return Checksum::ModbusCrc16;
        default:
            return Checksum::None;
    }
}

Expected expected_reply(const QString& text, bool hex_display) {
    Expected e;
    if (hex_display) {
        const frames::HexText hex = frames::hex_text_to_bytes(text);
        e.valid = hex.valid;
        if (hex.valid)
            e.bytes = hex.bytes;
    } else {
        e.bytes = encode_gb18030(text);
    }
    return e;
}

bool reply_matches(const QByteArray& reply, const Expected& expected) {
    return expected.valid && !expected.bytes.isEmpty() && reply == expected.bytes;
}

}  // namespace terminal
