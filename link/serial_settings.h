// The line framing of a serial port as the user chooses it in the serial-settings dialog, in
// Qt Serial Port's own terms. One value, handed out whole by the dialog: every open of the
// window's port (the open button, a reopen on another port or speed, the upgrade's speed
// switch) takes its framing from it.
#pragma once

#include <QSerialPort>
#include <QString>

#include "link/serial_backend.h"

struct SerialSettings {
    QSerialPort::DataBits data_bits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stop_bits = QSerialPort::OneStop;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;

    bool operator==(const SerialSettings& other) const {
        return data_bits == other.data_bits && parity == other.parity &&
               stop_bits == other.stop_bits && flow == other.flow;
    }
    bool operator!=(const SerialSettings& other) const { return !(*this == other); }
};

namespace serial_settings {

// What the port is opened with: `name` at `baud` with `framing`. The port takes no flow
// control; the framing's flow is always none.
PortSettings port_settings(const QString& name, qint32 baud, const SerialSettings& framing);

// The words of the dialog's boxes ("8", "1.5", "Even") as values, and back; a word the dialog
// does not offer gives nothing.
bool data_bits_from_text(const QString& text, QSerialPort::DataBits* out);
bool stop_bits_from_text(const QString& text, QSerialPort::StopBits* out);
bool parity_from_text(const QString& text, QSerialPort::Parity* out);

}  // namespace serial_settings
