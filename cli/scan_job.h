// `sensor-cli scan`: the window's sensor search (SearchMachine) on one port, its finds as
// result lines. The port opens at the first speed and is closed afterwards, as it was.
#pragma once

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

    // The fields and text of a find's line (also the window's copy of a row).
    static JobEvent found_event(const SearchRow& row);

  private:
    bool move_to(int baud) override { return ctx_.reopen(baud); }
    void found(const SearchRow& row) override;
    void progressed(const SearchProgress& progress) override;
    void ended(SearchEnd end, const QString& reason) override;

    JobContext& ctx_;
    SearchMachine machine_;
    int found_ = 0;
};
