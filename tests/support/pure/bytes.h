// Byte helpers for test tables, header-only so that the pure tests need no support library.
#pragma once

#include <QByteArray>

namespace test_bytes {

// "AD DA 00 0B" -> the bytes; characters that are not hex digits (spaces) are skipped.
inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// A 16-bit value, high byte first, as the sensor's frames carry it.
inline QByteArray be16(int value) {
    QByteArray out;
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
    return out;
}

}  // namespace test_bytes

using test_bytes::be16;
using test_bytes::hex;
