#include "cli/distance_job.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "frames/frames.h"

namespace {

// A protocol that only listens fails when the sensor has said nothing for this long.
double listen_timeout(double period) {
    return std::max(3.0, 3.0 * period);
}

QString number(double v) {
    return QString::number(v, 'f', 1);
}

}  // namespace

const std::array<DistanceProtocol, 7>& distance_protocols() {
    static const std::array<DistanceProtocol, 7> table{{
        {"auto", 0, "自动串口"},
        {"triggered", 1, "受控串口"},
        {"modbus", 2, "modbus监控"},
        {"qxv", 6, "QXV协议"},
        {"four-auto", 4, "一拖四自动"},
        {"four-triggered", 5, "一拖四受控"},
        {"custom", 7, "自定义协议"},
    }};
    return table;
}

DistanceJob::DistanceJob(const DistanceSettings& settings) : s_(settings) {
    channels_ = distance_frames::displays_shown(s_.mode, s_.layout.value_count);
    sums_ = distance_statistics::ReadingSums(channels_);
    if (distance_frames::is_custom(s_.mode) && !s_.trigger.isEmpty())
        trigger_bytes_ = frames::hex_text_to_bytes(s_.trigger).bytes;
}

bool DistanceJob::polls() const {
    // Modes 1, 5 and 6 send every period; the Modbus monitor reads the register itself (the
    // page's trigger box), and the custom protocol sends its trigger command.
    return distance_frames::sends_periodically(s_.mode) || s_.mode == 2 ||
           (distance_frames::is_custom(s_.mode) && !trigger_bytes_.isEmpty());
}

double DistanceJob::cycle_seconds() const {
    // A listening job still wakes to see whether its time is up.
    return polls() ? s_.period : std::min(s_.period, 0.05);
}

void DistanceJob::begin(JobContext& context) {
    PortJob::begin(context);
    started_ = last_reading_at_ = context.now();
}

bool DistanceJob::limit_reached(double now) const {
    if (s_.seconds > 0 && now - started_ >= s_.seconds)
        return true;
    if (s_.count > 0)
        return polls() ? requests_ >= s_.count : readings_ >= s_.count;
    return false;
}

void DistanceJob::cycle() {
    const double now = ctx().now();
    if (polls() && awaiting_ && ctx().reply_pending() && !postponed_) {
        // The reply is on its way and only its quiet gap is still to run (a period shorter
        // than request, reply and gap together): the next command follows the reading.
        postponed_ = true;
        return;
    }
    postponed_ = false;
    if (polls() && awaiting_) {
        // A whole period went by without a reading for the last command.
        awaiting_ = false;
        ++missing_;
        sums_.add_missing();
        JobEvent e{QStringLiteral("missing"), {}, QStringLiteral("#%1  no reply").arg(requests_)};
        e.fields.insert(QStringLiteral("seq"), requests_);
        e.fields.insert(QStringLiteral("t"), std::round((now - started_) * 1000) / 1000);
        ctx().report(e);
    }
    if (limit_reached(now)) {
        end();
        return;
    }
    if (!polls()) {
        if (now - last_reading_at_ >= listen_timeout(s_.period)) {
            JobEvent e{QStringLiteral("error"), {}, {}};
            e.text = QStringLiteral("no reading within %1 s").arg(listen_timeout(s_.period));
            e.fields.insert(QStringLiteral("error"), e.text);
            e.fields.insert(QStringLiteral("readings"), readings_);
            ctx().finish(false, e);
        }
        return;
    }
    QByteArray command;
    switch (s_.mode) {
        case 1:
        case 5:
            command = QByteArray(1, static_cast<char>(0xFF));
            break;
        case 2:
            command = frames::modbus_read_request(0xFF, 3, 0x0100);
            break;
        case 6:
            command = distance_frames::qxv_query(s_.address);
            break;
        case 7:
            command = trigger_bytes_;
            break;
        default:
            break;
    }
    ++requests_;
    awaiting_ = true;
    ctx().send(command);
    ctx().progress(QStringLiteral("%1 readings, %2 missing").arg(readings_).arg(missing_));
}

void DistanceJob::reply(const QByteArray& reply) {
    const distance_frames::Reading reading =
        distance_frames::read_reply(s_.mode, reply, s_.address, s_.address, s_.layout);
    if (!reading)
        return;  // a reply that fails its check changes nothing, as on the page
    if (polls() && !awaiting_) {
        ++late_;  // its command was already counted as missing
        return;
    }
    take(*reading);
    if (postponed_) {
        postponed_ = false;
        ctx().send_next_now();
    }
}

void DistanceJob::take(const std::array<int, 4>& values) {
    const double now = ctx().now();
    awaiting_ = false;
    last_reading_at_ = now;
    ++readings_;
    sums_.add_reading(values);
    QJsonArray list;
    QStringList texts;
    for (int i = 0; i < channels_; ++i) {
        list.append(values[static_cast<std::size_t>(i)]);
        texts << QString::number(values[static_cast<std::size_t>(i)]);
    }
    JobEvent e{QStringLiteral("reading"), {}, {}};
    e.fields.insert(QStringLiteral("seq"), readings_);
    e.fields.insert(QStringLiteral("t"), std::round((now - started_) * 1000) / 1000);
    e.fields.insert(QStringLiteral("values"), list);
    e.text = QStringLiteral("#%1  %2").arg(readings_).arg(texts.join(QLatin1Char(' ')));
    ctx().report(e);
    if (!polls()) {
        ctx().progress(QStringLiteral("%1 readings").arg(readings_));
        if (limit_reached(now))
            end();
    }
}

void DistanceJob::end() {
    const long long expected = polls() ? requests_ : readings_;
    const double loss = expected > 0 ? 100.0 * static_cast<double>(missing_) / expected : 0.0;
    JobEvent e{QStringLiteral("summary"), {}, {}};
    e.fields.insert(QStringLiteral("readings"), readings_);
    e.fields.insert(QStringLiteral("missing"), missing_);
    if (late_ > 0)
        e.fields.insert(QStringLiteral("late"), late_);
    e.fields.insert(QStringLiteral("loss_percent"), std::round(loss * 100) / 100);
    const double seconds = ctx().now() - started_;
    e.fields.insert(QStringLiteral("seconds"), std::round(seconds * 1000) / 1000);
    QJsonArray channels;
    QStringList parts;
    for (const distance_statistics::ChannelFigures& c :
         distance_statistics::figures(sums_, seconds)) {
        QJsonObject o;
        o.insert(QStringLiteral("channel"), c.channel);
        o.insert(QStringLiteral("readings"), c.readings);
        o.insert(QStringLiteral("rate"), std::round(c.rate * 100) / 100);
        o.insert(QStringLiteral("missing"), c.missing);
        o.insert(QStringLiteral("missing_share"), std::round(c.missing_share * 10000) / 10000);
        if (c.readings > 0) {
            o.insert(QStringLiteral("min"), c.min);
            o.insert(QStringLiteral("max"), c.max);
            o.insert(QStringLiteral("mean"), std::round(c.mean * 100) / 100);
            o.insert(QStringLiteral("stddev"), std::round(c.stddev * 100) / 100);
            parts << QStringLiteral("ch%1 %2/s min %3 max %4 mean %5 sd %6")
                         .arg(c.channel)
                         .arg(number(c.rate))
                         .arg(c.min)
                         .arg(c.max)
                         .arg(number(c.mean), number(c.stddev));
        }
        channels.append(o);
    }
    e.fields.insert(QStringLiteral("channels"), channels);
    const bool ok = readings_ > 0 && loss <= s_.max_loss;
    e.text = QStringLiteral("%1 readings, %2 missing (%3% loss)")
                 .arg(readings_)
                 .arg(missing_)
                 .arg(number(loss));
    if (!parts.isEmpty())
        e.text += QStringLiteral("; ") + parts.join(QStringLiteral("; "));
    if (!ok) {
        const QString why = readings_ == 0 ? QStringLiteral("no reading")
                                           : QStringLiteral("loss above %1%").arg(s_.max_loss);
        e.fields.insert(QStringLiteral("error"), why);
        e.text += QStringLiteral(" — ") + why;
    }
    ctx().finish(ok, e);
}
