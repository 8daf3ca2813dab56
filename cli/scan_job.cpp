#include "cli/scan_job.h"

#include <QJsonArray>

ScanJob::ScanJob(const SearchOptions& options, JobContext& context)
    : ctx_(context), machine_(options, *this) {
    machine_.start();
}

JobEvent ScanJob::found_event(const SearchRow& row) {
    JobEvent e{QStringLiteral("found"), {}, {}};
    QJsonArray answers;
    QStringList names;
    for (SearchAnswer a : row.answers) {
        answers.append(answer_name(a));
        names << answer_name(a);
    }
    e.fields.insert(QStringLiteral("baud"), row.baud);
    e.fields.insert(QStringLiteral("framing"), row.framing);
    e.fields.insert(QStringLiteral("answers"), answers);
    e.fields.insert(QStringLiteral("protocol"), row.protocol());
    QString text =
        QStringLiteral("%1 %2  %3").arg(row.baud).arg(row.framing, names.join(QLatin1Char(',')));
    if (row.modbus_address > 0) {
        e.fields.insert(QStringLiteral("modbus_address"), row.modbus_address);
        text += QStringLiteral("  modbus address %1").arg(row.modbus_address);
    }
    if (row.qxv_address >= 0) {
        e.fields.insert(QStringLiteral("qxv_address"), row.qxv_address);
        text += QStringLiteral("  qxv address %1").arg(row.qxv_address);
    }
    const std::pair<const char*, QString> texts[] = {{"model", row.model},
                                                     {"hardware", row.hardware},
                                                     {"firmware", row.firmware},
                                                     {"bootloader", row.bootloader}};
    for (const auto& t : texts) {
        if (t.second.isEmpty())
            continue;
        e.fields.insert(QString::fromLatin1(t.first), t.second);
        text += QStringLiteral("  %1 %2").arg(QString::fromLatin1(t.first), t.second);
    }
    if (row.reading >= 0) {
        e.fields.insert(QStringLiteral("reading_mm"), row.reading);
        text += QStringLiteral("  %1 mm").arg(row.reading);
    }
    e.text = text;
    return e;
}

void ScanJob::found(const SearchRow& row) {
    ++found_;
    ctx_.report(found_event(row));
}

void ScanJob::progressed(const SearchProgress& p) {
    ctx_.progress(QStringLiteral("%1 baud: %2 of %3 questions, %4 found")
                      .arg(p.baud)
                      .arg(p.done)
                      .arg(p.total)
                      .arg(p.found));
}

void ScanJob::ended(SearchEnd end, const QString& reason) {
    JobEvent e{QStringLiteral("result"), {}, reason};
    e.fields.insert(QStringLiteral("found"), found_);
    switch (end) {
        case SearchEnd::Completed:
            e.text = found_ > 0 ? QStringLiteral("search done: %1").arg(reason)
                                : QStringLiteral("search done, nothing found: %1").arg(reason);
            break;
        case SearchEnd::Stopped:
            e.text = QStringLiteral("search stopped after %1 found").arg(found_);
            mark_interrupted(e);
            break;
        case SearchEnd::PortFailed:
            e.text = QStringLiteral("search ended: %1").arg(reason);
            break;
    }
    if (end != SearchEnd::Completed || found_ == 0)
        e.fields.insert(QStringLiteral("error"), reason);
    ctx_.finish(end == SearchEnd::Completed && found_ > 0, e);
}
