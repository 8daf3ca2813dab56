// Reading and writing the bytes of a frame: single bytes as unsigned values and 16-bit
// numbers, which every frame of the sensor carries high byte first. Shared by the program
// and the simulated sensor. The caller checks the length before it reads.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace frames {

// The byte at `index` as 0..255.
inline std::uint8_t at(const QByteArray& bytes, int index) {
    return static_cast<std::uint8_t>(bytes.at(index));
}

// The big-endian 16-bit number at `index` and `index + 1`, as 0..65535.
inline int be16(const QByteArray& bytes, int index) {
    return (at(bytes, index) << 8) | at(bytes, index + 1);
}

// Appends the low 16 bits of `value`, high byte first.
inline void put_be16(QByteArray& out, int value) {
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

}  // namespace frames
