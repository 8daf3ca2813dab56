/*
 * Translates the framing chosen in Qt Serial Port's enums into the plain PortSettings a backend
 * opens with, and turns dialog words into those enum values. The text parsers return false for an
 * unknown word and then leave `*out` as it was, so a caller can keep its previous value.
 */
#include "link/serial_settings.h"

namespace serial_settings {

PortSettings port_settings(const QString& name, qint32 baud, const SerialSettings& framing) {
    PortSettings s;
    s.name = name;
    s.baud = baud;
    s.data_bits = static_cast<int>(framing.data_bits);
    switch (framing.parity) {
        case QSerialPort::OddParity:
            s.parity = QStringLiteral("Odd");
            break;
        case QSerialPort::EvenParity:
            s.parity = QStringLiteral("Even");
            break;
        // Parities with no word in PortSettings, such as mark or space, end up as "None".
        default:
            s.parity = QStringLiteral("None");
            break;
    }
    switch (framing.stop_bits) {
        case QSerialPort::OneAndHalfStop:
            s.stop_bits = 1.5;
            break;
        case QSerialPort::TwoStop:
            s.stop_bits = 2;
            break;
        default:
            s.stop_bits = 1;
            break;
    }
    return s;
}

bool data_bits_from_text(const QString& text, QSerialPort::DataBits* out) {
    bool ok = false;
    const int bits = text.toInt(&ok);
    // Rejects text that is no number as well as sizes outside 5 to 8, so the cast below yields a
    // real enumerator.
    if (!ok || bits < 5 || bits > 8)
        return false;
    *out = static_cast<QSerialPort::DataBits>(bits);
    return true;
}

bool stop_bits_from_text(const QString& text, QSerialPort::StopBits* out) {
    if (text == QLatin1String("1"))
        *out = QSerialPort::OneStop;
    else if (text == QLatin1String("1.5"))
        *out = QSerialPort::OneAndHalfStop;
    else if (text == QLatin1String("2"))
        *out = QSerialPort::TwoStop;
    else
        return false;
    return true;
}

// The match is exact, including case: "Even" is accepted, "even" is not.
bool parity_from_text(const QString& text, QSerialPort::Parity* out) {
    if (text == QLatin1String("None"))
        *out = QSerialPort::NoParity;
    else if (text == QLatin1String("Odd"))
        *out = QSerialPort::OddParity;
    else if (text == QLatin1String("Even"))
        *out = QSerialPort::EvenParity;
    else
        return false;
    return true;
}

}  // namespace serial_settings
