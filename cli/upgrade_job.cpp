#include "cli/upgrade_job.h"

#include <QCryptographicHash>

#include "cli/upgrade_memory.h"
#include "frames/upgrade_frames.h"
#include "link/network_port_name.h"
#include "link/port_path.h"
#include "pages/texts.h"

UpgradeJob::UpgradeJob(const UpgradeSettings& settings, JobContext& context)
    : context_(context), s_(settings) {
    started_ = context.now();
    current_baud_ = s_.connection_baud;
    UpgradeRequest v;
    v.image = s_.image;
    v.packet_size = s_.packet_size;
    v.address = s_.address;
    if (s_.speed > 0)
        v.speed = s_.speed;
    v.resume = s_.resume;
    v.connection_baud = s_.connection_baud;
    v.port_open = true;
    // Every name of the port (a symbolic link, another name of a network server) keys one file.
    device_ = ctx().port_identity();
    if (device_.isEmpty())
        device_ = port_path::canonical_path(s_.port);
    v.port = device_;
    v.line_speed_fixed = network_port::line_speed_is_fixed(s_.port);
    if (s_.query) {
        execute(process_.start_query(v));
    } else {
        // The interrupted run was made by another process: what it sent to this port is in
        // the port's file. A file that cannot be read proves nothing: no resume.
        const upgrade_memory::Loaded loaded = upgrade_memory::load(device_, ctx().file_calls());
        if (loaded.image)
            record_.sent_images[device_] = *loaded.image;
        // Where that run may have left the bootloader: the handshake starts there.
        record_.port = device_;
        record_.stranded_baud = upgrade_memory::load_sensor_baud(device_, ctx().file_calls());
        // The line is asked first whether it can run at the transfer speed: the bootloader
        // hears of no speed the line refuses.
        if (!v.line_speed_fixed)
            if (const std::optional<int> baud = process_.line_speed_to_check(v)) {
                const PortOpenResult line = ctx().try_speed(*baud);
                if (!line.ok()) {
                    v.line_refused_speed = true;
                    const QString why = port_open_text(line, ctx().language());
                    JobEvent e{QStringLiteral("speed"), {}, {}};
                    e.text =
                        QStringLiteral("the port refused %1 baud (%2); the upgrade runs at %3 baud")
                            .arg(*baud)
                            .arg(why)
                            .arg(s_.connection_baud);
                    e.fields.insert(QStringLiteral("refused_baud"), *baud);
                    e.fields.insert(QStringLiteral("reason"), why);
                    e.fields.insert(QStringLiteral("baud"), s_.connection_baud);
                    ctx().report(e);
                }
            }
        execute(process_.start_upgrade(v));
        if (finished_)
            return;  // refused before its first handshake
        const ResumeCheck check = record_.resume_check;
        if (check == ResumeCheck::Differs || check == ResumeCheck::Unknown) {
            JobEvent e{QStringLiteral("resume"), {}, {}};
            e.text = check == ResumeCheck::Differs
                         ? QStringLiteral(
                               "another image was sent to this port last: starting "
                               "from the first packet")
                         : QStringLiteral(
                               "nothing is known of what this port took last: "
                               "starting from the first packet");
            e.fields.insert(QStringLiteral("resumed"), false);
            e.fields.insert(QStringLiteral("reason"), check == ResumeCheck::Differs
                                                          ? QStringLiteral("another image")
                                                          : QStringLiteral("unknown"));
            ctx().report(e);
        }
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

void UpgradeJob::interrupt() {
    execute(s_.query ? process_.stop_query() : process_.stop_upgrade());
    conclude(true);
}

void UpgradeJob::port_lost(const QString& reason) {
    end_without_line(reason);
}

void UpgradeJob::end_without_line(const QString& reason) {
    if (finished_)
        return;
    execute(process_.link_lost());
    conclude(false, reason);
}

void UpgradeJob::execute(const UpgradeActions& actions) {
    for (const UpgradeAction& a : actions) {
        switch (a.kind) {
            case UpgradeAction::Send:
                sent_any_ = true;
                ctx().send(a.bytes);
                break;
            case UpgradeAction::SendNow:
                ctx().send_next_now();
                break;
            case UpgradeAction::Reopen:
            case UpgradeAction::Return:
                if (finished_)
                    break;
                if (ctx().reopen(a.value)) {
                    current_baud_ = a.value;
                    JobEvent e{QStringLiteral("speed"), {}, QStringLiteral("%1 baud").arg(a.value)};
                    e.fields.insert(QStringLiteral("baud"), a.value);
                    ctx().report(e);
                } else {
                    // The port is closed: the run ends as for a lost port, naming the speed
                    // the sensor may be at (the one it just answered at, say).
                    end_without_line(
                        QStringLiteral("reopening the port at %1 baud failed").arg(a.value));
                    return;
                }
                break;
            case UpgradeAction::ShowSpeed:
                break;
            case UpgradeAction::ShowStatus:
                if (!s_.query && UpgradeProcess::upgrading_status(a.download)) {
                    last_status_ = status_line(a.download);
                    ctx().progress(progress_line());
                }
                break;
            case UpgradeAction::Progress:
                if (a.value != last_progress_) {
                    last_progress_ = a.value;
                    ctx().progress(progress_line());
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
            case UpgradeAction::Remember: {
                // The file was removed before the handshake: one that cannot be written now
                // stays absent, and a later --resume starts from the first packet.
                const auto it = record_.sent_images.find(device_);
                if (it == record_.sent_images.end())
                    break;
                const whole_file::Outcome saved =
                    upgrade_memory::save(device_, it->second, ctx().file_calls());
                if (!saved.ok)
                    ctx().warn(QStringLiteral("the image sent cannot be kept for --resume (%1); "
                                              "a later --resume starts from the first packet")
                                   .arg(whole_file::failure_text(saved, 1)));
                break;
            }
            case UpgradeAction::Forget: {
                // Before the first handshake: the port's file must not outlive it, or a later
                // --resume would go on with this run's packets under another image's name.
                const whole_file::Outcome gone =
                    upgrade_memory::forget(device_, ctx().file_calls());
                if (gone.ok)
                    break;
                JobEvent e{QStringLiteral("result"), {}, {}};
                e.text =
                    QStringLiteral(
                        "the upgrade did not start: the record of the image this port took "
                        "last cannot be removed (%1: %2), and a later --resume would trust "
                        "it; remove it or make its folder writable")
                        .arg(upgrade_memory::file_for(device_), whole_file::reason_text(gone, 1));
                e.fields.insert(QStringLiteral("error"), e.text);
                e.fields.insert(QStringLiteral("resume_record"), upgrade_memory::file_for(device_));
                finished_ = true;
                ctx().finish(false, e);
                return;  // nothing more of this start is carried out: no handshake goes out
            }
        }
    }
}

QString UpgradeJob::progress_line() const {
    // Every line carries the percentage once the transfer has begun: a log or a pipe gets at
    // most one line a second, and a status alone ("Downloading......") would say nothing of
    // how far it got.
    if (last_progress_ < 0)
        return last_status_;
    QString line = QStringLiteral("%1%  packet %2 of %3")
                       .arg(last_progress_, 3)
                       .arg(record_.packet_index + 1)
                       .arg(record_.packet_count);
    // The status without the dots that animate it on the page.
    QString status = last_status_;
    while (status.endsWith(QLatin1Char('.')))
        status.chop(1);
    if (!status.isEmpty())
        line += QStringLiteral("  ") + status;
    return line;
}

QString UpgradeJob::status_line(DownloadStatus status) const {
    // The page's status line.
    return upgrade_status_line(record_.status(status, record_.query_status),
                               QString::number(s_.address), ctx().language());
}

void UpgradeJob::conclude(bool interrupted, const QString& lost) {
    if (finished_)
        return;
    finished_ = true;
    const int lang = ctx().language();
    JobEvent e{QStringLiteral("result"), {}, {}};
    // A lost port is the error; the status line says where the run was.
    const auto name_loss = [&e, &lost] {
        if (lost.isEmpty())
            return;
        e.fields.insert(QStringLiteral("error"), lost);
        e.text = lost + QStringLiteral(": ") + e.text;
    };
    if (s_.query) {
        const QueryStatus q = record_.query_status;
        const bool ok = q == QueryStatus::VersionReceived;
        const QString status = ok ? version_line(record_.status(record_.download_status, q), lang)
                                  : texts::query_status_text(status_number(q), lang);
        e.fields.insert(QStringLiteral("status"), status);
        if (ok) {
            e.kind = QStringLiteral("version");
            e.fields.insert(QStringLiteral("version"), record_.version);
            if (record_.answered_baud > 0)
                e.fields.insert(QStringLiteral("answered_baud"), record_.answered_baud);
            e.text = status;
        } else {
            e.fields.insert(QStringLiteral("error"), status);
            e.text = status;
        }
        name_loss();
        if (interrupted)
            mark_interrupted(e);
        ctx().finish(ok && !interrupted && lost.isEmpty(), e);
        return;
    }
    const DownloadStatus d = record_.download_status;
    const bool last_answer_lost = d == DownloadStatus::LastAnswerLost;
    const bool ok = (d == DownloadStatus::Succeeded || last_answer_lost) && record_.upgrade_done;
    const QString status = status_line(d);
    const double elapsed = elapsed_ >= 0 ? elapsed_ : ctx().now() - started_;
    e.fields.insert(QStringLiteral("status"), status);
    e.fields.insert(QStringLiteral("elapsed_s"), qRound(elapsed * 1000) / 1000.0);
    e.fields.insert(QStringLiteral("packets"), record_.packet_count);
    e.fields.insert(QStringLiteral("baud"), current_baud_);
    if (record_.line_refused_baud > 0)
        e.fields.insert(QStringLiteral("refused_baud"), record_.line_refused_baud);
    if (ok) {
        // The image the sensor now holds (the resume went on only with this same image).
        const QString sha = image_.sha256.isEmpty() ? s_.image_sha256 : image_.sha256;
        e.fields.insert(QStringLiteral("sha256"), sha);
        if (last_answer_lost)
            e.fields.insert(QStringLiteral("last_answer_lost"), true);
        e.text = QStringLiteral("%1  %2 s  sha256 %3")
                     .arg(status, QString::number(elapsed, 'f', 3), sha);
    } else {
        e.text = QStringLiteral("%1  %2 s").arg(status, QString::number(elapsed, 'f', 3));
        if (record_.stranded_baud > 0)
            e.fields.insert(QStringLiteral("sensor_baud"), record_.stranded_baud);
        e.fields.insert(QStringLiteral("error"), status);
        name_loss();
    }
    // The next run on this port starts where this one left the bootloader (or forgets an
    // older speed once the bootloader was reached).
    if (sent_any_) {
        const whole_file::Outcome kept = upgrade_memory::save_sensor_baud(
            device_, ok ? 0 : record_.stranded_baud, ctx().file_calls());
        if (!kept.ok)
            ctx().warn(QStringLiteral("the speed the sensor was left at cannot be kept for the "
                                      "next run: ") +
                       whole_file::failure_text(kept, 1));
    }
    if (interrupted)
        mark_interrupted(e);
    ctx().finish(ok && !interrupted && lost.isEmpty(), e);
}
