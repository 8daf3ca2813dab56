/*
 * Runs the distance measurement of one port, either sending a command each cycle or just
 * listening, and reports readings, missing replies and a closing summary. cycle_due() is the
 * clock: it settles the previous command, checks the limits and then sends the next command or
 * tests for silence. reply_framed() hands each framed reply to the protocol machine and passes
 * accepted values to take(), which counts and reports them. Both paths share the counters, the
 * bytes of rejected replies and the flag for a postponed command. end() turns the counters into
 * the verdict.
 */
#include "cli/distance_job.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "cli/reply_problem_fields.h"
#include "frames/frames.h"

namespace {

// A protocol that only listens fails when the sensor has said nothing for this long.
double listen_timeout(double period) {
    // A period of 0.5 s gives 3 s, one of 2 s gives 6 s, so a slow sensor is not failed between
    // two readings.
    return std::max(3.0, 3.0 * period);
}

QString number(double v) {
    return QString::number(v, 'f', 1);
}

}  // namespace

// The protocol must be applied before displays() is asked, since the channel count sizes the sums.
// The silence timeout runs from here until a first reading arrives.
DistanceJob::DistanceJob(const DistanceJobSettings& settings, JobContext& context)
    : ctx_(context), s_(settings) {
    machine_.apply(s_.protocol);
    channels_ = machine_.displays();
    sums_ = distance_statistics::ReadingSums(channels_);
    started_ = last_reading_at_ = ctx_.now();
}

double DistanceJob::cycle_seconds(double) const {
    // A listening job still wakes to see whether its time is up.
    const double period = machine_.cycle_seconds();
    // The cap of 0.05 s also bounds how late a time limit or a silence is noticed while listening.
    return polls() ? period : std::min(period, 0.05);
}

// The first limit reached ends the run, and a limit of 0 is off. A polling job counts commands and
// not readings, so a silent sensor cannot keep it running forever.
bool DistanceJob::limit_reached(double now) const {
    if (s_.seconds > 0 && now - started_ >= s_.seconds)
        return true;
    if (s_.count > 0)
        return polls() ? requests_ >= s_.count : readings_ >= s_.count;
    return false;
}

LinkEffects DistanceJob::cycle_due() {
    const double now = ctx_.now();
    // The flag lets a command be held back for one cycle at most: if the reading has still not
    // come at the next cycle, the job goes on as usual.
    if (polls() && machine_.awaiting() && ctx_.reply_pending() && !postponed_) {
        // The reply is on its way and only its quiet gap is still to run (a period shorter
        // than request, reply and gap together): the next command follows the reading.
        postponed_ = true;
        return {};
    }
    postponed_ = false;
    // The command of this cycle; a job that only listens sends none and awaits nothing.
    DistanceCycle cycle;
    if (polls())
        cycle = machine_.cycle(now);
    // Comes before the limit check so that an unanswered last command still counts in the summary.
    if (cycle.missing_since) {
        ++missing_;
        sums_.add_missing();
        // What came instead, if anything: noise, a reply cut by a pause, an exception.
        const frames::ReplyProblem problem = frames::classify_reply(rejected_);
        rejected_.clear();
        // requests_ is raised further down, so here it is still the number of the command that
        // went unanswered.
        JobEvent e{QStringLiteral("missing"),
                   {},
                   QStringLiteral("#%1  %2").arg(requests_).arg(
                       frames::reply_problem_text(problem, ctx_.language()))};
        add_problem_fields(e, problem);
        e.fields.insert(QStringLiteral("seq"), requests_);
        e.fields.insert(QStringLiteral("t"), std::round((now - started_) * 1000) / 1000);
        e.fields.insert(QStringLiteral("time"), utc_time_text(ctx_.utc_ms()));
        ctx_.report(e);
    }
    // Tested before sending: with a count of 10 the tenth command keeps its whole period for the
    // reply, and the eleventh cycle ends the run.
    if (limit_reached(now)) {
        end();
        return {};
    }
    if (!polls()) {
        const double timeout = listen_timeout(machine_.cycle_seconds());
        if (now - last_reading_at_ >= timeout) {
            JobEvent e{QStringLiteral("error"), {}, {}};
            e.text = QStringLiteral("no reading within %1 s").arg(timeout);
            e.fields.insert(QStringLiteral("error"), e.text);
            e.fields.insert(QStringLiteral("readings"), readings_);
            ctx_.finish(false, e);
        }
        return {};
    }
    ++requests_;
    // Bytes collected from now on belong to the new command, so its missing event cannot describe
    // an older reply.
    rejected_.clear();
    ctx_.progress(QStringLiteral("%1 readings, %2 missing").arg(readings_).arg(missing_));
    return LinkEffects::sending(cycle.command);
}

LinkEffects DistanceJob::reply_framed(const QByteArray& reply) {
    // Read before the machine takes the reply, because the checks below need the state in which it
    // arrived.
    const bool awaiting = machine_.awaiting();
    const distance_frames::Reading reading = machine_.take(reply);
    if (!reading) {
        // A reply that fails its check changes nothing, as on the page; it is named when the
        // command's reading is reported missing.
        if (polls() && awaiting && rejected_.size() < 4096)
            rejected_ += reply;
        return {};
    }
    if (polls() && !awaiting) {
        ++late_;  // its command was already counted as missing
        return {};
    }
    return take(*reading);
}

LinkEffects DistanceJob::take(const std::array<int, 4>& values) {
    const double now = ctx_.now();
    last_reading_at_ = now;
    ++readings_;
    sums_.add_reading(values);
    QJsonArray list;
    QStringList texts;
    // The array has room for four values; the first channels_ of them belong to this protocol.
    for (int i = 0; i < channels_; ++i) {
        list.append(values[static_cast<std::size_t>(i)]);
        texts << QString::number(values[static_cast<std::size_t>(i)]);
    }
    JobEvent e{QStringLiteral("reading"), {}, {}};
    e.fields.insert(QStringLiteral("seq"), readings_);
    e.fields.insert(QStringLiteral("t"), std::round((now - started_) * 1000) / 1000);
    const QString time = utc_time_text(ctx_.utc_ms());
    e.fields.insert(QStringLiteral("time"), time);
    e.fields.insert(QStringLiteral("values"), list);
    // The time of day without the date: the run's lines are read together.
    e.text = QStringLiteral("#%1  %2  %3")
                 .arg(readings_)
                 .arg(time.mid(time.indexOf(QLatin1Char('T')) + 1), texts.join(QLatin1Char(' ')));
    ctx_.report(e);
    // A listening job can end on the reading that fills its count. A polling one leaves progress
    // and limits to cycle_due().
    if (!polls()) {
        ctx_.progress(QStringLiteral("%1 readings").arg(readings_));
        if (limit_reached(now))
            end();
    }
    LinkEffects effects;
    if (postponed_) {
        postponed_ = false;
        effects.next_cycle_now = true;  // the command the cycle held back follows the reading
    }
    return effects;
}

// Closes the run with one summary event. With 50 commands and 4 missing the loss is 8%; a
// listening job never counts a reply as missing, so its loss is 0.
void DistanceJob::end(bool interrupted, const QString& lost) {
    const long long expected = polls() ? requests_ : readings_;
    const double loss = expected > 0 ? 100.0 * static_cast<double>(missing_) / expected : 0.0;
    JobEvent e{QStringLiteral("summary"), {}, {}};
    e.fields.insert(QStringLiteral("readings"), readings_);
    e.fields.insert(QStringLiteral("missing"), missing_);
    if (late_ > 0)
        e.fields.insert(QStringLiteral("late"), late_);
    e.fields.insert(QStringLiteral("loss_percent"), std::round(loss * 100) / 100);
    const double seconds = ctx_.now() - started_;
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
        // A channel without readings leaves these figures out, so a made-up zero is not mistaken
        // for a distance.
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
    // The unrounded loss is compared, and a loss equal to the limit passes. No reading at all
    // fails whatever the limit.
    const bool ok = readings_ > 0 && loss <= s_.max_loss;
    e.text = QStringLiteral("%1 readings, %2 missing (%3% loss)")
                 .arg(readings_)
                 .arg(missing_)
                 .arg(number(loss));
    if (!parts.isEmpty())
        e.text += QStringLiteral("; ") + parts.join(QStringLiteral("; "));
    // A lost link takes precedence over the job's own reason, so the summary carries a single
    // error.
    if (!lost.isEmpty()) {
        e.fields.insert(QStringLiteral("error"), lost);
        e.text += QStringLiteral(" — ") + lost;
    } else if (!ok) {
        const QString why = readings_ == 0 ? QStringLiteral("no reading")
                                           : QStringLiteral("loss above %1%").arg(s_.max_loss);
        e.fields.insert(QStringLiteral("error"), why);
        e.text += QStringLiteral(" — ") + why;
    }
    if (interrupted)
        mark_interrupted(e);
    // An interrupted run is not a success even when its figures are good.
    ctx_.finish(ok && !interrupted && lost.isEmpty(), e);
}
