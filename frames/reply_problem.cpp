/*
 * Sorts bytes that were not accepted as a reply into a kind of failure and words that failure for
 * the user. classify_reply fills a ReplyProblem, asking looks_like_two_replies for the address
 * clash hint, and reply_problem_text later turns the record into Chinese or English text without
 * needing the buffer again. No state is kept between calls.
 */
#include "frames/reply_problem.h"

#include "frames/frames.h"

namespace frames {

namespace {

// Whether bytes[from, from + count) is a whole Modbus frame: at least address, function and
// CRC, the CRC (low byte first) right.
bool whole_modbus_frame(const QByteArray& bytes, int from, int count) {
    // Five bytes is address, function, one data byte and CRC, the size of an exception reply. The
    // caller must keep from + count within the array, as only the count is tested here.
    if (count < 5)
        return false;
    const int end = from + count;
    const unsigned crc = static_cast<unsigned char>(bytes.at(end - 2)) |
                         static_cast<unsigned>(static_cast<unsigned char>(bytes.at(end - 1))) << 8;
    return crc16(bytes, from, count - 2) == crc;
}

}  // namespace

bool looks_like_two_replies(const QByteArray& bytes) {
    // Identical halves need no correct CRC, so this test comes before the frame searches and
    // accepts halves as short as three bytes.
    const int n = bytes.size();
    // The same answer twice, back to back: two sensors that measured alike.
    if (n >= 6 && n % 2 == 0 && bytes.left(n / 2) == bytes.mid(n / 2))
        return true;
    // Both searches below need a frame of at least 5 bytes plus 2 others.
    if (n < 7)
        return false;
    // Two answers back to back (the bus kept them apart) or one answer with the other's
    // damaged remains before or after it (they overlapped).
    for (int k = 5; k + 2 <= n; ++k)
        if (bytes.at(k) == bytes.at(0) && whole_modbus_frame(bytes, 0, k))
            return true;
    // Here the whole frame ends the buffer and the remains come first. With 9 bytes, k runs from 2
    // to 4, leaving candidates of 7, 6 and 5 bytes. The address comparison comes first and spares
    // most positions a CRC run.
    for (int k = 2; n - k >= 5; ++k)
        if (bytes.at(k) == bytes.at(0) && whole_modbus_frame(bytes, k, n - k))
            return true;
    return false;
}

ReplyProblem classify_reply(const QByteArray& buffer) {
    ReplyProblem p;
    if (buffer.isEmpty())
        return p;
    p.bytes = buffer;
    // BadCheck is the starting answer for a non-empty buffer; only the exact exception form below
    // replaces it. That form has 5 bytes, too few and odd in number for the clash test, so an
    // Exception never carries the clash hint.
    p.kind = ReplyProblem::Kind::BadCheck;
    p.possible_address_clash = looks_like_two_replies(buffer);
    // slave, function with its high bit set, code, CRC low byte first.
    if (buffer.size() == 5 && (static_cast<unsigned char>(buffer.at(1)) & 0x80) != 0 &&
        crc16(buffer.left(3)) == (static_cast<unsigned char>(buffer.at(3)) |
                                  static_cast<unsigned char>(buffer.at(4)) << 8)) {
        p.kind = ReplyProblem::Kind::Exception;
        p.exception = static_cast<unsigned char>(buffer.at(2));
    }
    return p;
}

// The names stay English in either language, since reply_problem_text inserts them into its
// Chinese text as well. Codes 7 and 9 take the default branch.
QString modbus_exception_name(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("Illegal Function");
        case 2:
            return QStringLiteral("Illegal Data Address");
        case 3:
            return QStringLiteral("Illegal Data Value");
        case 4:
            return QStringLiteral("Server Device Failure");
        case 5:
            return QStringLiteral("Acknowledge");
        case 6:
            return QStringLiteral("Server Device Busy");
        case 8:
            return QStringLiteral("Memory Parity Error");
        case 10:
            return QStringLiteral("Gateway Path Unavailable");
        case 11:
            return QStringLiteral("Gateway Target Device Failed to Respond");
        default:
            return QStringLiteral("unknown exception");
    }
}

QString reply_problem_text(const ReplyProblem& p, int language, bool with_bytes) {
    const bool zh = language == 0;
    switch (p.kind) {
        case ReplyProblem::Kind::NoReply:
            return zh ? QStringLiteral("没有应答") : QStringLiteral("no reply");
        case ReplyProblem::Kind::BadCheck: {
            QString text = zh ? QStringLiteral("应答校验失败")
                              : QStringLiteral("a reply that failed its check");
            if (with_bytes) {
                // Long buffers are cut to keep the message readable: 70 bytes show the first 64 in
                // hex, then the full count of 70.
                constexpr int kShown = 64;
                text += (zh ? QStringLiteral("：") : QStringLiteral(": ")) +
                        QString::fromLatin1(p.bytes.left(kShown).toHex(' ').toUpper());
                if (p.bytes.size() > kShown)
                    text += (zh ? QStringLiteral(" …（共 %1 字节）")
                                : QStringLiteral(" … (%1 bytes in all)"))
                                .arg(p.bytes.size());
            }
            // Stands outside the `with_bytes` block, so the hint appears even when the bytes are
            // left out.
            if (p.possible_address_clash)
                text += zh ? QStringLiteral("（像是两个应答：可能有两个传感器使用同一地址）")
                           : QStringLiteral(
                                 " (it looks like two answers: possibly two sensors at "
                                 "one address)");
            return text;
        }
        case ReplyProblem::Kind::Exception:
            return (zh ? QStringLiteral("Modbus异常 %1 (%2)")
                       : QStringLiteral("Modbus exception %1 (%2)"))
                .arg(p.exception)
                .arg(modbus_exception_name(p.exception));
    }
    return {};
}

}  // namespace frames
