// `sensor-cli modbus read|write`: the register page's ModbusPoller, driven as the page drives
// it. A read goes through the register list once per pass; a write is repeated every period
// until the sensor echoes it, and the register is then read back.
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "cli/job_context.h"
#include "frames/reply_problem.h"
#include "pages/modbus/modbus_poller.h"

struct ModbusRegister {
    QString number;  // hexadecimal, as in a model file
    QString name;
    QString access;  // "读写" marks a read-write register
};

struct ModbusSettings {
    bool write = false;
    std::vector<ModbusRegister> registers;
    int address = 1;
    double timeout = 0.5;  // the page's period: how long an unanswered request waits
    int passes = 1;
    QString value;   // write: the value as typed
    int tries = 10;  // write: attempts before giving up
};

class ModbusJob : public CommandJob {
  public:
    ModbusJob(ModbusSettings settings, JobContext& context);

    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return s_.timeout; }
    // The registers read until then; a write not yet echoed is abandoned.
    void interrupt() override { end(true); }

  private:
    JobContext& ctx() const { return context_; }
    JobContext& context_;
    void end(bool interrupted = false);
    void register_event(int row, const QString& value,
                        const frames::ReplyProblem& problem = frames::ReplyProblem());

    ModbusSettings s_;
    ModbusPoller poller_;
    int pending_row_ = -1;  // the row last requested and not answered yet
    int pass_ = 0;
    int write_attempts_ = 0;
    bool written_ = false;
    bool read_back_ = false;
    std::map<int, QString> values_;  // row -> value read
    int missing_ = 0;
    QByteArray rejected_;  // what came for the request and did not pass as its reply
};
