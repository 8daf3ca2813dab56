// `sensor-cli scan`: the window's sensor search (SearchMachine) on one port, its sensors as
// result lines, one per sensor. The port opens at the first speed and is closed afterwards, as
// it was.
#pragma once

#include <vector>

#include "cli/job_context.h"
#include "search/search_machine.h"

class ScanJob : public CommandJob, private SearchHost {
  public:
    ScanJob(const SearchOptions& options, JobContext& context);

    LinkEffects cycle_due() override { return machine_.cycle_due(); }
    LinkEffects reply_framed(const QByteArray& reply) override {
        return machine_.reply_framed(reply);
    }
    double cycle_seconds(double previous) const override {
        return machine_.cycle_seconds(previous);
    }
    double gap_seconds() const override { return machine_.gap_seconds(); }
    double reply_hold_seconds() const override { return machine_.reply_hold_seconds(); }
    // The dialog's stop button: the search ends before its next question.
    void interrupt() override { machine_.stop(); }

    // The fields and text of a sensor's line (also the window's copy of a row).
    static JobEvent found_event(const SearchRow& row);

  private:
    PortOpenResult move_to(int baud) override { return ctx_.reopen_at(baud); }
    // A sensor's line is printed once its speed is done (the address scans may still add to
    // it until then).
    void found(int index, const SearchRow& row) override;
    void settled(int count) override;
    void speed_skipped(int baud, const QString& why) override;
    void progressed(const SearchProgress& progress) override;
    void ended(SearchEnd end, const QString& reason) override;

    JobContext& ctx_;
    SearchMachine machine_;
    std::vector<SearchRow> rows_;
    int printed_ = 0;
    std::vector<int> skipped_;
};
