// A firmware image for upgrade tests and benchmarks: `size` bytes of a fixed pattern that
// repeats no short run, and the lower-case hex SHA-256 the simulated sensor reports.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

inline QByteArray image_of(int size) {
    QByteArray image;
    for (int i = 0; i < size; ++i)
        image.append(static_cast<char>((i * 151 + i / 97) & 0xFF));
    return image;
}

inline QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
