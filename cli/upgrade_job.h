// `sensor-cli upgrade` and `sensor-cli version`: the upgrade page's UpgradeProcess with its
// record and packetizer, its actions carried out as the page's executor does, with the page's
// cycles, attempts and status texts.
#pragma once

#include <QString>

#include "cli/job_context.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_process.h"
#include "pages/upgrade/upgrade_record.h"

struct UpgradeSettings {
    bool query = false;  // version: the page's query button instead of the download button
    QString image;       // path of the firmware image
    QString image_sha256;
    int address = 255;
    int packet_size = 1024;
    int connection_baud = 9600;
    int speed = 0;  // 0: no speed change; else 9600, 57600 or 115200 (the slider's speeds)
    bool resume = false;
    QString port;  // the port as named on the command line
};

class UpgradeJob : public CommandJob {
  public:
    UpgradeJob(const UpgradeSettings& settings, JobContext& context);

    // The upgrade's actions include reopening the port between sends, so the job carries them
    // all out itself, in their order; its steps leave the engine nothing to do.
    LinkEffects cycle_due() override;
    LinkEffects reply_framed(const QByteArray& reply) override;
    double cycle_seconds(double) const override { return record_.engine_cycle(0.2); }
    double gap_seconds() const override { return record_.reply_gap(); }
    // The page's stop button: the transfer stops where it is (a later --resume goes on from
    // there) and the port returns to the connection speed.
    void interrupt() override;
    // The run ends where it is; a speed the sensor may have been left at is named
    // (`sensor_baud`) and kept for the next run on the port.
    void port_lost(const QString& reason) override;

  private:
    JobContext& ctx() const { return context_; }
    JobContext& context_;
    void execute(const UpgradeActions& actions);
    // `lost`: why the port went away, when it did.
    void conclude(bool interrupted = false, const QString& lost = QString());
    // The port could not be moved: the run ends as for a lost port.
    void end_without_line(const QString& reason);
    QString status_line(DownloadStatus status) const;
    // The progress a person reads: the percentage and packet, and the status.
    QString progress_line() const;

    UpgradeSettings s_;
    UpgradeRecord record_;
    FirmwareImage image_;
    UpgradeProcess process_{record_, image_};
    QString device_;  // the port's device (symbolic links resolved): the key of its memory
    double started_ = 0.0;
    double elapsed_ = -1.0;
    int last_progress_ = -1;
    QString last_status_;  // the latest status line of the transfer
    int current_baud_ = 0;
    bool sending_ = false;
    bool sent_any_ = false;  // a frame went out: the run may have moved the sensor
    bool finished_ = false;
};
