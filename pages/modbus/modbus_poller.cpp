#include "pages/modbus/modbus_poller.h"

#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"

std::optional<std::uint16_t> ModbusPoller::number_at(int index) const {
    if (index < 0 || index >= static_cast<int>(polling.size()))
        return std::nullopt;
    const PollEntry& e = polling[static_cast<std::size_t>(index)];
    if (!e.modbus_reg)
        return std::nullopt;
    return modbus_model::register_number(*e.modbus_reg);
}

ModbusPoller::Command ModbusPoller::cmd_step(std::optional<int> slave) {
    Command command;
    if (modbus_funtion_code == 3) {
        // Rows without a usable register number keep their place but are not read.
        const int n = static_cast<int>(polling.size());
        int i = std::max(modbus_index, 0);
        while (i < n && !number_at(i))
            ++i;
        if (i >= n) {
            // End of the pass: one cycle without a request.
            modbus_index = 0;
            return command;
        }
        if (!slave)
            return command;
        command.frame =
            frames::modbus_read_request(static_cast<std::uint8_t>(*slave), 3, *number_at(i));
        modbus_index = i + 1;
    } else if (modbus_funtion_code == 6) {
        const std::optional<std::uint16_t> reg = number_at(modbus_index);
        const std::optional<int> value = write_value(modbus_data);
        if (!reg || !value || !slave)
            return command;
        send_reg = *reg;
        command.frame =
            frames::modbus_write_request(static_cast<std::uint8_t>(*slave), 6, *reg, *value);
        command.writing = true;
    }
    return command;
}

ModbusPoller::ReplyEffect ModbusPoller::modbus_analysis(const QByteArray& buf,
                                                        std::optional<int> slave) {
    ReplyEffect effect;
    // No address: only the broadcast answer 0xFF can match.
    const int address = slave ? *slave : -1;
    if (modbus_funtion_code == 3) {
        const frames::RegisterValue v = frames::modbus_check_end_read(buf, address);
        if (!v.ok)
            return effect;
        const int row = modbus_index - 1;
        if (row >= 0 && row < static_cast<int>(polling.size()))
            effect.cell = Cell{row, QString::number(v.value)};
        effect.send_next_now = true;
    } else if (modbus_funtion_code == 6) {
        const frames::RegisterValue v =
            frames::modbus_check_end_write(buf, address, static_cast<std::uint16_t>(send_reg));
        if (!v.ok)
            return effect;
        modbus_funtion_code = 3;
        effect.cell = Cell{modbus_index, QString::number(v.value)};
        effect.close_dialog = true;
        effect.send_next_now = true;
    }
    return effect;
}

bool ModbusPoller::open_write(int row, bool cell_has_value) {
    if (!cell_has_value || row < 0 || row >= static_cast<int>(polling.size()))
        return false;
    if (!modbus_model::is_read_write(polling[static_cast<std::size_t>(row)].modbus_rw) ||
        !number_at(row))
        return false;
    modbus_index = row;
    modbus_funtion_code = 0;
    return true;
}

bool ModbusPoller::start_write(const QString& value) {
    if (!write_value(value))
        return false;
    modbus_funtion_code = 6;
    modbus_data = value;
    return true;
}

void ModbusPoller::close_write() {
    modbus_funtion_code = 3;
}

std::optional<int> ModbusPoller::write_value(const QString& value) {
    bool ok = false;
    const long long v = value.trimmed().toLongLong(&ok, 10);
    if (!ok || v < -32768 || v > 65535)
        return std::nullopt;
    return static_cast<int>(v);
}
