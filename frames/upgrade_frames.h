// The bootloader's frames: the baud code table, the requests of an upgrade and a version
// query, and the fields of the bootloader's replies. Pure functions over bytes, shared by the
// program and the simulated sensor.
//
// Every frame is an AD DA frame: AD DA, big-endian total length, address (low 8 bits), 0x01,
// command, payload, CRC-16/MODBUS low byte first.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace upgrade_frames {

// ---- baud codes ----

// baud_table: the speeds by the code that the speed frames carry, as decimal text.
// Codes 0 and 1 both stand for 9600.
QStringList baud_table();
constexpr int kBaudCodes = 10;
// The speed of a code; 0 for a code outside the table.
int baud_for_code(int code);
// The first code of a speed (9600 is code 0); 0 when the speed is not in the table.
int first_code_of(int baud);

// ---- requests ----

// Command codes of the requests; each reply carries its request's code plus 0x80.
enum Command : int {
    kHandshake = 0x01,
    kData = 0x02,
    kVersion = 0x04,
    kSpeedByCode = 0x05,
    kSpeedByValue = 0x06,
};

// The name the handshake announces: the part of the dialog's path after its last "/".
QString file_name_of(const QString& path);

// Cuts `image` into packets of `packet_size` payload bytes for `address`: each the 13-byte
// data-frame header (length, address, 0x02, 00 01, number from 1, count) and its payload,
// without CRC. The last packet takes what is left. An empty image or a packet size below 1
// gives no packets.
QList<QByteArray> cut_image(const QByteArray& image, int packet_size, int address);

// The packet at `index` with its CRC; empty when the index is not below `count` or names no
// stored packet.
QByteArray packet_frame(const QList<QByteArray>& packets, int count, int index);
// Handshake (0x01): 00 01, file name (UTF-8, no length, no terminator), packet size,
// packet count, resume flag.
QByteArray handshake_frame(const QString& path, int address, int packet_size, int packet_count,
                           int resume);
// Speed change by code (0x05): 00, code.
QByteArray speed_by_code_frame(int code, int address);
// Speed change by value (0x06): the speed divided by 100, two bytes.
QByteArray speed_by_value_frame(int speed_hundreds, int address);
// Version query (0x04), no payload.
QByteArray version_query_frame(int address);

// ---- replies ----

// What a located reply says. `command` is the byte at offset 6; the other fields are set only
// when the reply is long enough to hold them.
struct Reply {
    int command = -1;
    int length = 0;          // the frame's total length
    int status = -1;         // 0x81: offset 11; 0x82: offset 13 (-1: frame too short)
    int packet_number = -1;  // 0x82: offsets 9-10
    QByteArray version;      // 0x84: offsets 23 .. n-12 (empty below 35 bytes)
    int new_baud = 0;        // 0x85 (known code) or 0x86: the new speed; 0 otherwise
};

// Locates the first AD DA frame of a receive buffer (ignored below 12 bytes) and reads it.
// nullopt-like: `command` stays -1 when there is no frame with a correct CRC.
Reply read_reply(const QByteArray& buffer);

}  // namespace upgrade_frames
