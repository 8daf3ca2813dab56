/*
 * Steps the Modbus register page through reading its polling list and writing one register, as
 * plain state changes without I/O. cmd_step turns the state and row_index into the next frame, and
 * reply_step matches the received bytes to that request and returns the cell to show. A write goes
 * from pause_for_write through start_write to repeated cmd_step calls, until reply_step accepts
 * the echo or resume_reading ends it. row_index has two meanings: one past the row just asked
 * while reading, the target row itself while writing.
 */
#include "pages/modbus/modbus_poller.h"

#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"

std::optional<std::uint16_t> ModbusPoller::number_at(int index) const {
    if (index < 0 || index >= static_cast<int>(polling.size()))
        return std::nullopt;
    const PollEntry& e = polling[static_cast<std::size_t>(index)];
    if (!e.register_text)
        return std::nullopt;
    return frames::register_number(*e.register_text);
}

ModbusPoller::Command ModbusPoller::cmd_step(std::optional<int> slave) {
    // With three rows of which row 1 has no number, a position of 1 skips to row 2, sends its
    // request and stores position 3. The next cycle reports row 2 if it is still unanswered, sends
    // nothing and returns to position 0.
    Command command;
    // A new cycle: the read request of the one before, still without a value, went unanswered.
    command.unanswered_row = awaiting_row;
    awaiting_row.reset();
    if (poll_state == PollState::Reading) {
        // Rows without a usable register number keep their place but are not read.
        const int n = static_cast<int>(polling.size());
        int i = std::max(row_index, 0);
        while (i < n && !number_at(i))
            ++i;
        if (i >= n) {
            // End of the pass: one cycle without a request.
            row_index = 0;
            return command;
        }
        // The skip loop moved only the local i, so row_index is unchanged here and the same search
        // runs again next cycle.
        if (!slave)
            return command;
        command.frame =
            frames::modbus_read_request(static_cast<std::uint8_t>(*slave), 3, *number_at(i));
        row_index = i + 1;
        awaiting_row = i;
    } else if (poll_state == PollState::Writing) {
        const std::optional<std::uint16_t> reg = number_at(row_index);
        if (!reg || !slave)
            return command;
        // Kept for reply_step, which checks the echo against the register actually sent. row_index
        // stays put, so each further cycle builds the same request again until the state changes.
        write_register = *reg;
        command.frame =
            frames::modbus_write_request(static_cast<std::uint8_t>(*slave), 6, *reg, write_number);
        command.writing = true;
    }
    return command;
}

ModbusPoller::ReplyEffect ModbusPoller::reply_step(const QByteArray& buf,
                                                   std::optional<int> slave) {
    ReplyEffect effect;
    // No address: only the broadcast answer 0xFF can match.
    const int address = slave ? *slave : -1;
    if (poll_state == PollState::Reading) {
        const frames::RegisterValue v = frames::modbus_check_end_read(buf, address);
        if (!v.ok)
            return effect;
        // cmd_step has already moved one past the row it asked, so the answer belongs to row_index
        // - 1. After the end of a pass row_index is 0, which gives row -1 and no cell.
        const int row = row_index - 1;
        if (row >= 0 && row < static_cast<int>(polling.size()))
            effect.cell = Cell{row, QString::number(v.value)};
        if (awaiting_row == row)
            awaiting_row.reset();
        effect.send_next_now = true;
    } else if (poll_state == PollState::Writing) {
        const frames::RegisterValue v = frames::modbus_check_end_write(
            buf, address, static_cast<std::uint16_t>(write_register));
        if (!v.ok)
            return effect;
        // row_index still names the written row, so the next read request goes to that same
        // register and shows what the sensor holds.
        poll_state = PollState::Reading;
        effect.cell = Cell{row_index, QString::number(v.value)};
        effect.write_echoed = true;
        effect.send_next_now = true;
    }
    return effect;
}

bool ModbusPoller::writable(int row) const {
    if (row < 0 || row >= static_cast<int>(polling.size()))
        return false;
    return modbus_model::is_read_write(polling[static_cast<std::size_t>(row)].access) &&
           number_at(row).has_value();
}

bool ModbusPoller::pause_for_write(int row) {
    if (!writable(row))
        return false;
    row_index = row;
    poll_state = PollState::Paused;
    // Without this, the next cmd_step would report the interrupted read as unanswered.
    awaiting_row.reset();
    return true;
}

bool ModbusPoller::start_write(const RegisterWrite& write) {
    // The row is checked again because set_polling_list may have replaced the list since the
    // pause.
    if (!writable(write.row) || write.value < -32768 || write.value > 65535)
        return false;
    row_index = write.row;
    write_number = write.value;
    poll_state = PollState::Writing;
    return true;
}

void ModbusPoller::resume_reading() {
    poll_state = PollState::Reading;
}

std::optional<int> ModbusPoller::write_value(const QString& value) {
    bool ok = false;
    // Parsed wider than int so the range check comes before narrowing: " 65535 " is accepted,
    // while "65536", "1.5" and empty text give nothing.
    const long long v = value.trimmed().toLongLong(&ok, 10);
    if (!ok || v < -32768 || v > 65535)
        return std::nullopt;
    return static_cast<int>(v);
}
