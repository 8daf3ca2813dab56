/*
 * Holds a register map and answers Modbus requests from it. default_registers() or
 * load_model_file() supplies the list, set_registers() turns it into the map, and answer() reads
 * or writes that map, preferring a live value to the stored one on a read. is_request() is the
 * check to make before answer(), which does not look at the CRC and takes every function other
 * than 03 as a write. A written value stays in the map for later reads and for values().
 */
#include "sim/sim_modbus.h"

#include <optional>

#include <QFileInfo>
#include <QSettings>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "frames/upgrade_frames.h"

namespace sim {

namespace {

QByteArray exception_reply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    QByteArray reply;
    reply.append(static_cast<char>(address));
    // The high bit marks an exception: a refused read 0x03 comes back as 0x83, a refused write
    // 0x06 as 0x86.
    reply.append(static_cast<char>(function | 0x80));
    reply.append(static_cast<char>(code));
    return frames::append_crc(reply);
}

}  // namespace

std::vector<SimRegister> default_registers(int address, int baud) {
    auto reg = [](int number, const char* name, bool writable, int value) {
        SimRegister r;
        r.number = static_cast<std::uint16_t>(number);
        r.name = QString::fromUtf8(name);
        r.writable = writable;
        r.value = static_cast<std::uint16_t>(value);
        return r;
    };
    // The measured registers start at 0, which a read returns only when the live callback gives no
    // value for them. Only the low byte of the address is kept, so 300 would be stored as 44.
    return {
        reg(kRegProcessed, "processed distance", false, 0),
        reg(kRegRealtime, "real-time distance", false, 0),
        reg(kRegTemperature, "temperature", false, 0),
        reg(kRegSlaveAddress, "slave address", true, address & 0xFF),
        reg(0x0201, "baud code", true, upgrade_frames::first_code_of(baud)),
        reg(0x0202, "range", true, 5000),
        reg(0x0203, "filter level", true, 3),
    };
}

bool load_model_file(const QString& path, std::vector<SimRegister>* registers, QString* error) {
    // Sets the message and yields false in one step. The caller's list is untouched on every
    // failing path, because the rows collect in a local one first.
    auto fail = [error](const QString& message) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    };
    if (!QFileInfo(path).isFile()) {
        return fail(QStringLiteral("model file %1 not found").arg(path));
    }
    QSettings settings(path, QSettings::IniFormat);
    // Raw UTF-8 texts are read correctly this way, and escaped ones are unaffected.
    settings.setIniCodec("UTF-8");
    bool ok = false;
    const int rows = settings.value(QStringLiteral("row")).toInt(&ok);
    if (!ok || rows <= 0 || rows > kMaxModelRows) {
        return fail(QStringLiteral("model file %1 has no readable row count").arg(path));
    }
    std::vector<SimRegister> result;
    for (int i = 0; i < rows; ++i) {
        // Rows count from 0, so row = 2 reads the keys of reg0 and reg1.
        const QString prefix = QStringLiteral("reg%1").arg(i);
        const std::optional<std::uint16_t> number =
            frames::register_number(settings.value(prefix + QStringLiteral("value")).toString());
        if (!number) {
            continue;
        }
        SimRegister r;
        r.number = *number;
        r.name = settings.value(prefix + QStringLiteral("name")).toString();
        const QString rw = settings.value(prefix + QStringLiteral("rw")).toString();
        // Any other text, and a missing key, makes the register read-only.
        r.writable = rw == QStringLiteral("读写") || rw == QStringLiteral("RW");
        result.push_back(r);
    }
    if (result.empty()) {
        return fail(QStringLiteral("model file %1 lists no register number").arg(path));
    }
    *registers = result;
    return true;
}

void ModbusSlave::set_registers(const std::vector<SimRegister>& registers) {
    map_.clear();
    for (const SimRegister& r : registers) {
        map_[r.number] = Entry{r.writable, r.value};
    }
    // insert() leaves an existing entry alone, so a model's own flag and value for these two
    // registers survive.
    map_.insert({kRegProcessed, Entry{false, 0}});
    map_.insert({kRegRealtime, Entry{false, 0}});
}

bool ModbusSlave::is_request(const QByteArray& bytes, int pos) {
    if (pos < 0 || pos + 8 > bytes.size()) {
        return false;
    }
    const std::uint8_t function = frames::at(bytes, pos + 1);
    if (function != 0x03 && function != 0x06) {
        return false;
    }
    // Only these 8 bytes are checked, so whatever follows them in the buffer does not matter.
    return frames::crc_ok_at_end(bytes.mid(pos, 8));
}

QByteArray ModbusSlave::answer(const QByteArray& request, int address, bool answer_ff,
                               const LiveValue& live) {
    if (request.size() < 8) {
        return {};
    }
    const std::uint8_t target = frames::at(request, 0);
    if (target != 0xFF && target != (address & 0xFF)) {
        return {};
    }
    // A request for 0xFF is answered from 0xFF, which the program accepts whatever address
    // it is set to; so is every request when the sensor is set to answer as 0xFF.
    const std::uint8_t from =
        (answer_ff || target == 0xFF) ? 0xFF : static_cast<std::uint8_t>(address);
    const std::uint8_t function = frames::at(request, 1);
    const std::uint16_t first = frames::be16(request, 2);

    if (function == 0x03) {
        const int quantity = frames::be16(request, 4);
        if (quantity < 1 || quantity > 32) {
            return exception_reply(from, function, 0x03);
        }
        // Registers holding 1234 and 1230, read from address 5, give 05 03 04 04 D2 04 CE and the
        // CRC. The limit of 32 keeps the byte count at 64 or less, which fits its single byte.
        QByteArray reply;
        reply.append(static_cast<char>(from));
        reply.append(static_cast<char>(0x03));
        reply.append(static_cast<char>(quantity * 2));
        for (int i = 0; i < quantity; ++i) {
            const std::uint16_t number = static_cast<std::uint16_t>(first + i);
            const auto it = map_.find(number);
            if (it == map_.end()) {
                // One unknown register fails the whole read; the part of the reply built so far is
                // dropped.
                return exception_reply(from, function, 0x02);
            }
            const std::optional<std::uint16_t> measured = live ? live(number) : std::nullopt;
            frames::put_be16(reply, measured ? *measured : it->second.value);
        }
        return frames::append_crc(reply);
    }

    // Function 06: a register it has and may write takes the value and echoes the request.
    const auto it = map_.find(first);
    if (it == map_.end() || !it->second.writable) {
        return exception_reply(from, function, 0x02);
    }
    it->second.value = frames::be16(request, 4);
    QByteArray echo = request.left(6);
    // The address byte may differ from the request's, so the CRC is computed anew over the six
    // bytes instead of being copied.
    echo[0] = static_cast<char>(from);
    return frames::append_crc(echo);
}

std::map<std::uint16_t, std::uint16_t> ModbusSlave::values() const {
    std::map<std::uint16_t, std::uint16_t> result;
    for (const auto& [number, entry] : map_) {
        result[number] = entry.value;
    }
    return result;
}

}  // namespace sim
