/*
 * Runs a ModbusPoller in turns: cycle_due() sends the poller's next frame and reply_framed() hands
 * it what came back. The two share pending_row_, set when a read goes out and cleared by its
 * value; if it is still set at the next cycle, the register counts as missing. A write is repeated
 * until its echo comes, and the register is then read back. The job finishes in end(), or in
 * cycle_due() when the write attempts run out.
 */
#include "cli/modbus_job.h"

#include <QJsonArray>

#include "cli/reply_problem_fields.h"
#include "pages/modbus/modbus_model.h"

// A write marks its register as read-write whatever access the settings carry, then starts on row
// 0. The polling list has to be in place first, since the write names its register by row.
ModbusJob::ModbusJob(ModbusSettings settings, JobContext& context)
    : context_(context), s_(std::move(settings)) {
    std::vector<ModbusPoller::PollEntry> entries;
    for (const ModbusRegister& r : s_.registers)
        entries.push_back({r.number, s_.write ? QStringLiteral("读写") : r.access});
    poller_.set_polling_list(std::move(entries));
    if (s_.write)
        if (const std::optional<int> value = ModbusPoller::write_value(s_.value))
            poller_.start_write(RegisterWrite{0, *value});
}

// A null value means the register was not answered: the event's kind changes to "missing" and
// `problem` supplies the reason. With a time-out of 0.5 s the text ends in "within 500 ms".
void ModbusJob::register_event(int row, const QString& value, const frames::ReplyProblem& problem) {
    const ModbusRegister& r = s_.registers[static_cast<std::size_t>(row)];
    JobEvent e{QStringLiteral("register"), {}, {}};
    e.fields.insert(QStringLiteral("register"), r.number.toUpper());
    if (!r.name.isEmpty())
        e.fields.insert(QStringLiteral("name"), r.name);
    if (value.isNull()) {
        e.kind = QStringLiteral("missing");
        add_problem_fields(e, problem);
        e.text = QStringLiteral("%1  %2 within %3 ms")
                     .arg(r.number.toUpper())
                     .arg(frames::reply_problem_text(problem, ctx().language()))
                     .arg(qRound(s_.timeout * 1000));
    } else {
        e.fields.insert(QStringLiteral("value"), value.toInt());
        e.text = QStringLiteral("%1  %2").arg(r.number.toUpper(), -6).arg(value);
    }
    if (!r.name.isEmpty())
        e.text += QStringLiteral("  ") + r.name;
    ctx().report(e);
}

LinkEffects ModbusJob::cycle_due() {
    if (pending_row_ >= 0) {
        // The time-out went by without an answer.
        ++missing_;
        // rejected_ still holds what came for this request, because it is cleared only when the
        // next frame goes out.
        register_event(pending_row_, QString(), frames::classify_reply(rejected_));
        pending_row_ = -1;
    }
    // Taken before cmd_step(), so that the end-of-pass test below judges the state this cycle
    // began in.
    const ModbusPoller::PollState before = poller_.poll_state;
    // The count rises only in the Writing state. With 10 tries the eleventh such cycle gives up,
    // so the tenth attempt has had its full period to be echoed.
    if (before == ModbusPoller::PollState::Writing && ++write_attempts_ > s_.tries) {
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = QStringLiteral("write of %1 to register %2 not echoed after %3 attempts")
                     .arg(s_.value, s_.registers.front().number.toUpper())
                     .arg(s_.tries);
        // The last answer that came instead: an exception names why the sensor refused.
        const frames::ReplyProblem problem = frames::classify_reply(rejected_);
        if (problem.kind != frames::ReplyProblem::Kind::NoReply) {
            e.text += QStringLiteral(": ") + frames::reply_problem_text(problem, ctx().language());
            add_problem_fields(e, problem);
        }
        e.fields.insert(QStringLiteral("error"), e.text);
        ctx().finish(false, e);
        return {};
    }
    const ModbusPoller::Command command = poller_.cmd_step(s_.address);
    if (command.frame.isEmpty()) {
        // No frame, with the row index back at 0, marks the end of a pass. With two passes the
        // first end makes pass_ 1 and polling goes on; the second makes it 2 and finishes the job.
        // A write finishes once its read-back was requested.
        if (before == ModbusPoller::PollState::Reading && poller_.row_index == 0) {
            // The end of a pass.
            if (++pass_ >= s_.passes || (s_.write && read_back_))
                end();
        }
        return {};
    }
    rejected_.clear();
    if (command.writing) {
        ctx().progress(
            QStringLiteral("writing %1 (attempt %2)").arg(s_.value).arg(write_attempts_));
    } else {
        // The poller's index has already moved past the row it asked for: after the request for
        // row 0 it is 1.
        pending_row_ = poller_.row_index - 1;
        if (s_.write)
            read_back_ = true;
        ctx().progress(QStringLiteral("pass %1: register %2 of %3")
                           .arg(pass_ + 1)
                           .arg(pending_row_ + 1)
                           .arg(s_.registers.size()));
    }
    return LinkEffects::sending(command.frame);
}

LinkEffects ModbusJob::reply_framed(const QByteArray& reply) {
    const ModbusPoller::ReplyEffect effect = poller_.reply_step(reply, s_.address);
    // Frames that are neither an echo nor a value are collected for the reason given later. Once
    // 4096 bytes are held nothing more is added, so a noisy line cannot grow the buffer without
    // end.
    if (!effect.write_echoed && !effect.cell && rejected_.size() < 4096)
        rejected_ += reply;  // named when the request is given up
    if (effect.write_echoed) {
        written_ = true;
        JobEvent e{QStringLiteral("written"), {}, {}};
        e.fields.insert(QStringLiteral("register"), s_.registers.front().number.toUpper());
        e.fields.insert(QStringLiteral("value"), effect.cell ? effect.cell->text.toInt() : 0);
        e.fields.insert(QStringLiteral("attempts"), write_attempts_);
        e.text = QStringLiteral("%1  %2 echoed after %3 attempt(s)")
                     .arg(s_.registers.front().number.toUpper())
                     .arg(effect.cell ? effect.cell->text : s_.value)
                     .arg(write_attempts_);
        ctx().report(e);
    } else if (effect.cell && pending_row_ >= 0) {
        // Keyed by row, so a later pass replaces the earlier value and the summary counts
        // registers, not readings.
        values_[effect.cell->row] = effect.cell->text;
        register_event(effect.cell->row, effect.cell->text);
        // Clearing the row keeps the next cycle from reporting this register as missing.
        pending_row_ = -1;
    }
    LinkEffects effects;
    effects.next_cycle_now = effect.send_next_now;
    return effects;
}

void ModbusJob::end(bool interrupted) {
    JobEvent e{QStringLiteral("result"), {}, {}};
    QJsonObject values;
    // The JSON keys are register numbers, so of two rows with the same number the later row's
    // value remains.
    for (const auto& [row, text] : values_)
        values.insert(s_.registers[static_cast<std::size_t>(row)].number.toUpper(), text.toInt());
    e.fields.insert(QStringLiteral("values"), values);
    e.fields.insert(QStringLiteral("missing"), missing_);
    bool ok = missing_ == 0;
    if (s_.write) {
        const auto it = values_.find(0);
        // The value is compared as the unsigned 16 bits of a register: -1 was written as 65535 and
        // matches a read-back of 65535.
        const bool same = it != values_.end() &&
                          it->second.toInt() ==
                              static_cast<quint16>(ModbusPoller::write_value(s_.value).value_or(0));
        e.fields.insert(QStringLiteral("read_back"),
                        it != values_.end() ? QJsonValue(it->second.toInt()) : QJsonValue());
        // A write succeeds only with its echo, an equal read-back and no missed request; any one
        // alone is not enough.
        ok = ok && written_ && same;
        e.text = same ? QStringLiteral("register %1 = %2 (written and read back)")
                            .arg(s_.registers.front().number.toUpper(), it->second)
                      : QStringLiteral("register %1: read back %2, not the value written")
                            .arg(s_.registers.front().number.toUpper(),
                                 it != values_.end() ? it->second : QStringLiteral("nothing"));
    } else {
        e.text = QStringLiteral("%1 of %2 registers read")
                     .arg(values_.size())
                     .arg(s_.registers.size() * static_cast<std::size_t>(s_.passes) > 0
                              ? s_.registers.size()
                              : 0);
        if (missing_ > 0)
            e.text += QStringLiteral(", %1 without reply").arg(missing_);
    }
    if (interrupted)
        mark_interrupted(e);
    // An interrupted job fails even when all it had read so far was complete.
    if (!ok || interrupted)
        e.fields.insert(QStringLiteral("error"), e.text);
    ctx().finish(ok && !interrupted, e);
}
