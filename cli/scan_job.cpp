/*
 * Turns the callbacks of a running sensor search into the events a command job reports. Rows
 * arrive through found and wait in rows_ under the index the search gave them; settled then
 * reports them in index order, with printed_ as the cursor between the two. Speeds that were
 * skipped are warned about at once and also collected, so that ended can list them in the final
 * result. Whether the job succeeds is decided in ended, from the way the search ended and the
 * number of rows.
 */
#include "cli/scan_job.h"

#include <QJsonArray>

ScanJob::ScanJob(const SearchOptions& options, JobContext& context)
    : ctx_(context), machine_(options, *this) {
    // Started in the body, not in the initializer list: rows_, printed_ and skipped_ are declared
    // after machine_, so a callback made from the list would reach members not yet constructed.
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
    // A baud of 0 marks a line whose speed and framing belong to the server, so the text below
    // names no numbers for it.
    if (row.baud == 0)
        e.fields.insert(QStringLiteral("line_speed_fixed"), true);
    e.fields.insert(QStringLiteral("framing"), row.framing);
    e.fields.insert(QStringLiteral("answers"), answers);
    e.fields.insert(QStringLiteral("protocol"), row.protocol());
    e.fields.insert(QStringLiteral("protocols"), QJsonArray::fromStringList(row.protocols()));
    QString text = row.baud > 0
                       ? QStringLiteral("%1 %2").arg(row.baud).arg(row.framing)
                       : QStringLiteral("the server's speed and framing");
    text += QStringLiteral("  ") + names.join(QLatin1Char(','));
    QJsonArray addresses;
    // A negative number means no address is known, while 0 is kept as a real one. Address 1 for
    // modbus gives the field modbus_address, an entry in addresses and the text "modbus address
    // 1".
    const auto address = [&](const char* protocol, int number) {
        if (number < 0)
            return;
        const QString name = QString::fromLatin1(protocol);
        e.fields.insert(name + QStringLiteral("_address"), number);
        addresses.append(QJsonObject{{QStringLiteral("protocol"), name},
                                     {QStringLiteral("address"), number}});
        text += QStringLiteral("  %1 address %2").arg(name).arg(number);
    };
    address("modbus", row.modbus_address);
    address("qxv", row.qxv_address);
    e.fields.insert(QStringLiteral("addresses"), addresses);
    const std::pair<const char*, QString> texts[] = {{"model", row.model},
                                                     {"hardware", row.hardware},
                                                     {"firmware", row.firmware},
                                                     {"bootloader", row.bootloader}};
    for (const auto& t : texts) {
        if (t.second.isEmpty())
            continue;
        e.fields.insert(QString::fromLatin1(t.first), t.second);
        // Both values go into one arg call, so a percent sign in a text the sensor sent is not
        // taken for a placeholder.
        text += QStringLiteral("  %1 %2").arg(QString::fromLatin1(t.first), t.second);
    }
    if (row.reading >= 0) {
        e.fields.insert(QStringLiteral("reading_mm"), row.reading);
        text += QStringLiteral("  %1 mm").arg(row.reading);
    }
    e.text = text;
    return e;
}

void ScanJob::found(int index, const SearchRow& row) {
    if (index < 0)
        return;
    // An index past the end grows the list: index 3 with two rows makes four, and row 2 stays
    // default until its own call. A known index replaces its row.
    if (static_cast<std::size_t>(index) >= rows_.size())
        rows_.resize(static_cast<std::size_t>(index) + 1);
    rows_[static_cast<std::size_t>(index)] = row;
}

void ScanJob::settled(int count) {
    // With printed_ at 2, a count of 5 and four rows, rows 2 and 3 are reported and printed_ stops
    // at 4. A row changed after that is not reported again.
    for (; printed_ < count && printed_ < static_cast<int>(rows_.size()); ++printed_)
        ctx_.report(found_event(rows_[static_cast<std::size_t>(printed_)]));
}

void ScanJob::speed_skipped(int baud, const QString& why) {
    skipped_.push_back(baud);
    ctx_.warn(QStringLiteral("%1 baud skipped: %2").arg(baud).arg(why));
}

void ScanJob::progressed(const SearchProgress& p) {
    const QString speed =
        p.baud > 0 ? QStringLiteral("%1 baud").arg(p.baud) : QStringLiteral("server's speed");
    ctx_.progress(QStringLiteral("%1: %2 of %3 questions, %4 found")
                      .arg(speed)
                      .arg(p.done)
                      .arg(p.total)
                      .arg(p.found));
}

void ScanJob::ended(SearchEnd end, const QString& reason) {
    const int found = static_cast<int>(rows_.size());
    JobEvent e{QStringLiteral("result"), {}, reason};
    e.fields.insert(QStringLiteral("found"), found);
    if (!skipped_.empty()) {
        QJsonArray skipped;
        for (int baud : skipped_)
            skipped.append(baud);
        e.fields.insert(QStringLiteral("skipped_bauds"), skipped);
    }
    if (machine_.line_speed_fixed())
        e.fields.insert(QStringLiteral("line_speed_fixed"), true);
    switch (end) {
        case SearchEnd::Completed:
            e.text = found > 0 ? QStringLiteral("search done: %1").arg(reason)
                               : QStringLiteral("search done, nothing found: %1").arg(reason);
            break;
        case SearchEnd::Stopped:
            e.text = QStringLiteral("search stopped after %1 found").arg(found);
            mark_interrupted(e);
            break;
        case SearchEnd::PortFailed:
            e.text = QStringLiteral("search ended: %1").arg(reason);
            break;
    }
    // A search that completes without finding a sensor counts as a failure too, so its reason is
    // also given as the error.
    if (end != SearchEnd::Completed || found == 0)
        e.fields.insert(QStringLiteral("error"), reason);
    ctx_.finish(end == SearchEnd::Completed && found > 0, e);
}
