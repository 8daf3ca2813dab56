#include "cli/upgrade_job.h"

#include <QCryptographicHash>

#include "frames/upgrade_frames.h"
#include "pages/texts.h"

namespace {
// The slider's speeds by position.
int slider_of(int speed) {
    return speed >= 115200 ? 2 : speed >= 57600 ? 1 : 0;
}
}  // namespace

UpgradeJob::UpgradeJob(const UpgradeSettings& settings, JobContext& context)
    : context_(context), s_(settings) {
    started_ = context.now();
    current_baud_ = s_.connection_baud;
    UpgradePageValues v;
    v.slider_enabled = s_.speed > 0;
    v.slider = slider_of(s_.speed);
    v.speed_ticked = s_.speed > 0;
    v.packet_size = s_.packet_size;
    v.connection_baud = s_.connection_baud;
    v.address_text = QString::number(s_.address);
    v.resume_ticked = s_.resume;
    v.path = s_.image;
    v.port_open = true;
    if (s_.query) {
        execute(process_.start_query(v));
    } else {
        if (s_.resume) {
            // The interrupted run was made by another process: the packets it sent are the
            // ones of this image, so the bootloader is asked to go on where it stopped.
            image_.cut(s_.image, s_.packet_size, s_.address);
            image_.previous_packets = image_.packets;
        }
        execute(process_.start_upgrade(v));
    }
    if (!sending_)
        conclude();  // refused before anything was sent
}

LinkEffects UpgradeJob::cycle_due() {
    execute(process_.cycle());
    if (!sending_)
        conclude();
    return {};
}

LinkEffects UpgradeJob::reply_framed(const QByteArray& reply) {
    execute(process_.reply(reply));
    if (!sending_)
        conclude();
    return {};
}

void UpgradeJob::execute(const UpgradeActions& actions) {
    for (const UpgradeAction& a : actions) {
        switch (a.kind) {
            case UpgradeAction::Send:
                ctx().send(a.bytes);
                break;
            case UpgradeAction::SendNow:
                ctx().send_next_now();
                break;
            case UpgradeAction::Reopen:
            case UpgradeAction::Return:
                if (ctx().reopen(a.value)) {
                    current_baud_ = a.value;
                    JobEvent e{QStringLiteral("speed"), {}, QStringLiteral("%1 baud").arg(a.value)};
                    e.fields.insert(QStringLiteral("baud"), a.value);
                    ctx().report(e);
                } else {
                    JobEvent e{QStringLiteral("result"), {}, {}};
                    e.text = QStringLiteral("reopening the port at %1 baud failed").arg(a.value);
                    e.fields.insert(QStringLiteral("error"), e.text);
                    finished_ = true;
                    ctx().finish(false, e);
                }
                break;
            case UpgradeAction::ShowSpeed:
                break;
            case UpgradeAction::ShowStatus:
                if (!s_.query && UpgradeProcess::upgrading_status(a.value))
                    ctx().progress(status_line(a.value));
                break;
            case UpgradeAction::Progress:
                if (a.value != last_progress_) {
                    last_progress_ = a.value;
                    ctx().progress(QStringLiteral("%1%  packet %2 of %3")
                                       .arg(a.value, 3)
                                       .arg(record_.packet_index + 1)
                                       .arg(record_.packet_count));
                }
                break;
            case UpgradeAction::Elapsed:
                elapsed_ = ctx().now() - started_;
                break;
            case UpgradeAction::SendingOn:
                sending_ = true;
                break;
            case UpgradeAction::SendingOff:
                sending_ = false;
                break;
            case UpgradeAction::Console:
                break;
        }
    }
}

QString UpgradeJob::status_line(int status) const {
    // The page's status line.
    return upgrade_status_line(status, record_.error_status, QString::number(s_.address),
                               ctx().language());
}

void UpgradeJob::conclude() {
    if (finished_)
        return;
    finished_ = true;
    const int lang = ctx().language();
    JobEvent e{QStringLiteral("result"), {}, {}};
    if (s_.query) {
        const int q = record_.query_status;
        const bool ok = q == 5;
        const QString status = ok ? record_.version() : texts::query_status_text(q, lang);
        e.fields.insert(QStringLiteral("status"), status);
        if (ok) {
            e.kind = QStringLiteral("version");
            e.fields.insert(QStringLiteral("version"), status);
            e.text = status;
        } else {
            e.fields.insert(QStringLiteral("error"), status);
            e.text = status;
        }
        ctx().finish(ok, e);
        return;
    }
    const int d = record_.download_status;
    const bool ok = d == 2 && record_.upgrade_done == 1;
    const QString status = status_line(d);
    const double elapsed = elapsed_ >= 0 ? elapsed_ : ctx().now() - started_;
    e.fields.insert(QStringLiteral("status"), status);
    e.fields.insert(QStringLiteral("elapsed_s"), qRound(elapsed * 1000) / 1000.0);
    e.fields.insert(QStringLiteral("sha256"), s_.image_sha256);
    e.fields.insert(QStringLiteral("packets"), record_.packet_count.load());
    e.fields.insert(QStringLiteral("baud"), current_baud_);
    e.text = QStringLiteral("%1  %2 s  sha256 %3")
                 .arg(status, QString::number(elapsed, 'f', 3), s_.image_sha256);
    if (!ok)
        e.fields.insert(QStringLiteral("error"), status);
    ctx().finish(ok, e);
}
