// The simulated sensor as a Modbus RTU slave: functions 03 (read) and 06 (write one
// register) over a register map taken from a model file or a built-in default.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/sim_types.h"

namespace sim {

// Registers whose value the sensor measures rather than stores.
constexpr std::uint16_t kRegProcessed = 0x0100;    // processed distance, mm
constexpr std::uint16_t kRegRealtime = 0x0101;     // real-time distance, mm
constexpr std::uint16_t kRegTemperature = 0x0102;  // tenths of a degree Celsius
constexpr std::uint16_t kRegSlaveAddress = 0x0200;

// The built-in map: processed and real-time distance, temperature (read-only), slave
// address, baud code, range and filter level (read-write).
std::vector<SimRegister> default_registers(int address, int baud);

// Reads a model file in the program's format (QSettings INI, general section: `row`, and per
// row i `reg<i>value` as hexadecimal digits, `reg<i>name`, `reg<i>rw` where "读写" or "RW"
// marks a writable register). Rows without a readable register number are skipped.
// Returns false with a message in `error` when the file is missing or has no register.
// A row count above kMaxModelRows is refused like the register page refuses it: a damaged or
// hostile file would otherwise keep the sensor reading keys for hours before it starts.
constexpr int kMaxModelRows = 65536;
bool load_model_file(const QString& path, std::vector<SimRegister>* registers, QString* error);

class ModbusSlave {
  public:
    using LiveValue = std::function<std::optional<std::uint16_t>(std::uint16_t)>;

    // Replaces the map; the distance registers 0x0100 and 0x0101 are always present.
    void set_registers(const std::vector<SimRegister>& registers);

    // True when `bytes` at `pos` start an 8-byte request for function 03 or 06 with a valid
    // CRC (whatever its address).
    static bool is_request(const QByteArray& bytes, int pos);

    // Answers one 8-byte request: the read reply, the write echo, or a 5-byte exception
    // (02 for an unknown register or a write to a read-only one, 03 for a read of more than
    // 32 registers). Empty when the request is for another slave. The answer comes from 0xFF
    // when the request was for 0xFF or `answer_ff` is set. `live` supplies measured registers.
    QByteArray answer(const QByteArray& request, int address, bool answer_ff,
                      const LiveValue& live);

    std::map<std::uint16_t, std::uint16_t> values() const;

  private:
    struct Entry {
        bool writable = false;
        std::uint16_t value = 0;
    };
    std::map<std::uint16_t, Entry> map_;
};

}  // namespace sim
