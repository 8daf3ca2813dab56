// The register page's reading and writing, free of widgets, threads and clocks: the polling
// list of the loaded model, reading one register per cycle in turn, and the write that is
// repeated until the sensor echoes it. Each call takes what happened (a cycle, a reply, a user
// action) and returns what to send and what to show; the page runs every call under its lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A write the user asks for: the table row of the register, and the number to write there.
struct RegisterWrite {
    int row = 0;
    int value = 0;  // -32768..65535: a register's value, signed or not
};

class ModbusPoller {
  public:
    // One table row: its register number text (absent when the row has none) and its access.
    struct PollEntry {
        std::optional<QString> register_text;
        QString access;
    };

    // A value for column 2 of a row, as unsigned decimal text.
    struct Cell {
        int row = 0;
        QString text;
    };

    struct Command {
        QByteArray frame;      // the request to send this cycle; empty: nothing is sent
        bool writing = false;  // a write attempt
        // The row whose read request went out in an earlier cycle and got no value before
        // this one: its value is old.
        std::optional<int> unanswered_row;
    };

    struct ReplyEffect {
        std::optional<Cell> cell;
        bool write_echoed = false;   // the sensor echoed the write: reading resumes
        bool send_next_now = false;  // accepted: the next request leaves on the next pass
    };

    // Reading the registers in turn; reading paused while the user chooses a value to write
    // (nothing is sent); a write repeated until its echo. The numbers are the function codes
    // the states stand for.
    enum class PollState { Paused = 0, Reading = 3, Writing = 6 };

    PollState poll_state = PollState::Reading;
    // Reading: the position of the next entry to read (0..n). Writing: the row written.
    int row_index = 0;
    // Register number of the write in progress, compared with the echo.
    int write_register = 0;
    // The value of the write in progress.
    int write_number = 0;
    std::vector<PollEntry> polling;
    // The row of the read request that went out last and has had no value yet.
    std::optional<int> awaiting_row;

    // Replaces the polling list as a whole; the position is kept (a position past the end
    // starts the next pass from the first register).
    void set_polling_list(std::vector<PollEntry> entries) {
        polling = std::move(entries);
        awaiting_row.reset();
    }

    // One cycle of the scheduler. `slave` is the address box's value, absent while the box is
    // empty: then nothing is sent and the position does not move.
    Command cmd_step(std::optional<int> slave);

    // A reply framed by the quiet gap. `slave` as for cmd_step; with no address only 0xFF
    // replies are accepted.
    ReplyEffect reply_step(const QByteArray& buf, std::optional<int> slave);

    // Whether `row` is a read-write register with a usable number.
    bool writable(int row) const;
    // The user is about to write to `row`: reading pauses (state Paused). False, and nothing
    // changes, when the row is not writable.
    bool pause_for_write(int row);
    // Writes `write` until the sensor echoes it. False, and nothing changes, when its row is not
    // writable or its value does not fit a register.
    bool start_write(const RegisterWrite& write);
    // Reading resumes at the row of the write (the user gave up, or the write is over).
    void resume_reading();

    // The number to write for `value`, or nothing when it is not a whole number in
    // -32768..65535 (so that it fits a register, signed or not).
    static std::optional<int> write_value(const QString& value);

  private:
    std::optional<std::uint16_t> number_at(int index) const;
};
