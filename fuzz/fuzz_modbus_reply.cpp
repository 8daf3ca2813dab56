// The register page's replies: the poller's reply step (reading in turn, and the write that
// waits for its echo) over the Modbus reply checks, with the fixed form of the distance page
// alongside.
//
// Input: flags (bit 0: the address box is empty, bit 1: a write is in progress, bits 2-4: the
// row read or written), the address, a register value (2 bytes), then the reply. The reply is
// handed to the checks and to the poller; then the poller's own request is answered by the
// simulated sensor's Modbus slave, and that answer must come back as the value the slave holds.
#include <cstdint>
#include <optional>

#include "frames/byte_frames.h"
#include "frames/frames.h"
#include "fuzz/fuzz_support.h"
#include "pages/modbus/modbus_poller.h"
#include "sim/sim_modbus.h"

namespace {

QByteArray head(int flags, int address, int value) {
    QByteArray out;
    out.append(static_cast<char>(flags));
    out.append(static_cast<char>(address));
    frames::put_be16(out, value);
    return out;
}

// The table rows, as a model file could give them: usable read-write numbers, a missing one,
// one that is not hexadecimal, a read-only one.
std::vector<ModbusPoller::PollEntry> table() {
    auto row = [](std::optional<QString> reg, const char* rw) {
        return ModbusPoller::PollEntry{std::move(reg), QString::fromUtf8(rw)};
    };
    return {row(QStringLiteral("0100"), "读写"), row(std::nullopt, "RW"),
            row(QStringLiteral("zz"), "RW"),     row(QStringLiteral("FFFF"), "RW"),
            row(QStringLiteral("0200"), "只读"), row(QStringLiteral("1"), "读写")};
}

std::vector<QByteArray> seeds() {
    using fuzz::hex;
    const QByteArray read1 = head(0, 1, 1234);
    const QByteArray echo = frames::modbus_write_request(1, 0x06, 0x0200, 1234);
    return {
        read1 + hex("01 03 02 04 D2 3A D9"),
        read1 + hex("01 03 02 04 D2 3A D8"),
        head(0, 2, 1234) + hex("01 03 02 04 D2 3A D9"),
        read1 + frames::append_crc(hex("FF 03 02 04 D2")),
        read1 + frames::append_crc(hex("01 83 02")),
        read1 + frames::append_crc(hex("01 03 02 04")),
        read1 + frames::append_crc(hex("01 03 02 FF FF")),
        read1 + frames::append_crc(hex("01 03 04 00 01 04 D2")),
        head(1, 1, 1234) + hex("01 03 02 04 D2 3A D9"),
        head(1, 1, 1234) + frames::append_crc(hex("FF 03 02 04 D2")),
        head(2, 1, 1234) + echo,
        head(2 | (3 << 2), 1, 0xFFFF) + frames::modbus_write_request(1, 0x06, 0xFFFF, -1),
        head(2, 3, 1234) + echo,
        head(2, 1, 1234) + frames::append_crc(hex("01 03 02 00 04 D2")),
        head(2, 1, 1234) + echo.left(7) + hex("00"),
        head(2, 1, 1234) + frames::append_crc(hex("01 86 02")),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds_if_asked(argc, argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int flags = in.byte();
    const int address_byte = in.byte();
    const int value = in.be16();
    const QByteArray buf = in.rest();
    const std::optional<int> slave = (flags & 1) ? std::nullopt : std::optional<int>(address_byte);
    const bool writing = (flags & 2) != 0;
    const int row = (flags >> 2) & 7;

    // The checks on their own.
    const int address = slave ? *slave : -1;
    const frames::RegisterValue fixed = frames::modbus_check_fixed(buf, address);
    if (fixed.ok)
        FUZZ_EXPECT(buf.size() >= 7 && fixed.value == frames::be16(buf, 3));
    const frames::RegisterValue read = frames::modbus_check_end_read(buf, address);
    if (read.ok)
        FUZZ_EXPECT(buf.size() >= 7 && frames::crc_ok_at_end(buf) &&
                    read.value == frames::be16(buf, buf.size() - 4));
    const frames::RegisterValue echo =
        frames::modbus_check_end_write(buf, address, static_cast<std::uint16_t>(value));
    if (echo.ok)
        FUZZ_EXPECT(read.ok && frames::at(buf, 1) == 0x06 && frames::be16(buf, 2) == value);

    // The poller, reading or writing, meets the reply.
    ModbusPoller poller;
    poller.set_polling_list(table());
    const int rows = static_cast<int>(poller.polling.size());
    const RegisterWrite write{row, static_cast<std::int16_t>(value)};
    if (writing) {
        if (!poller.start_write(write))
            return 0;
    } else {
        poller.row_index = row;
    }
    const ModbusPoller::Command command = poller.cmd_step(slave);
    if (!slave)
        FUZZ_EXPECT(command.frame.isEmpty());
    const ModbusPoller::PollState state = poller.poll_state;
    const int position = poller.row_index;
    const ModbusPoller::ReplyEffect effect = poller.reply_step(buf, slave);
    if (effect.cell)
        FUZZ_EXPECT(effect.cell->row >= 0 && effect.cell->row < rows);
    if (effect.write_echoed)
        FUZZ_EXPECT(state == ModbusPoller::PollState::Writing &&
                    poller.poll_state == ModbusPoller::PollState::Reading && effect.cell);
    if (!effect.send_next_now)
        FUZZ_EXPECT(!effect.cell && poller.poll_state == state && poller.row_index == position);

    // The request the poller sent, answered by the sensor's side, reads back as the value the
    // sensor holds (reading) or as the value written (writing).
    if (command.frame.isEmpty())
        return 0;
    FUZZ_EXPECT(command.frame.size() == 8 && sim::ModbusSlave::is_request(command.frame, 0));
    sim::ModbusSlave sensor;
    std::vector<sim::SimRegister> registers;
    for (const char* number : {"0100", "FFFF", "0200", "0001"}) {
        sim::SimRegister r;
        r.number = static_cast<std::uint16_t>(QByteArray(number).toUInt(nullptr, 16));
        r.writable = true;
        r.value = static_cast<std::uint16_t>(value ^ r.number);
        registers.push_back(r);
    }
    sensor.set_registers(registers);
    const std::uint16_t reg = static_cast<std::uint16_t>(frames::be16(command.frame, 2));
    const QByteArray answer = sensor.answer(command.frame, *slave, (flags & 0x20) != 0, {});
    ModbusPoller again;
    again.set_polling_list(table());
    if (writing) {
        FUZZ_EXPECT(again.start_write(write));
    } else {
        again.row_index = row;
    }
    FUZZ_EXPECT(again.cmd_step(slave).frame == command.frame);
    const ModbusPoller::ReplyEffect back = again.reply_step(answer, slave);
    const std::uint16_t expected =
        writing ? static_cast<std::uint16_t>(static_cast<std::int16_t>(value))
                : static_cast<std::uint16_t>(value ^ reg);
    FUZZ_EXPECT(back.cell && back.send_next_now);
    FUZZ_EXPECT(back.cell->text == QString::number(expected));
    FUZZ_EXPECT(back.write_echoed == writing);
    return 0;
}
