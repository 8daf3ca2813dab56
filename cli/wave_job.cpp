/*
 * Asks a sensor for its information and, when a waveform is wanted, for its echo figures and
 * samples, turning the replies into job events and a CSV file. cycle_due sends one request per
 * cycle until the tries run out, and reply_framed decodes what comes back. Whether info_ is set
 * separates the two phases: it selects which reply is accepted and which one an error message
 * names. requests_ counts within the current phase and starts again at zero when the information
 * arrives. Each way of ending reports through ctx_.finish, and failures also put their text in an
 * "error" field.
 */
#include "cli/wave_job.h"

#include "link/whole_file.h"

#include "frames/frames.h"
#include "pages/texts.h"
#include "pages/wave/wave_view_text.h"

namespace {

// Names of the waveform reply's figures, by item.
QString figure_name(int item) {
    switch (item) {
        case 1:
            return QStringLiteral("distance_mm");
        case 2:
            return QStringLiteral("echo_time_us");
        case 3:
            return QStringLiteral("gain");
        case 4:
            return QStringLiteral("signal_quality_mv");
        case 5:
            return QStringLiteral("blind_zone_or_side_lobe");
        case 6:
            return QStringLiteral("noise_floor_mv");
        case 7:
            return QStringLiteral("echo_count");
        case 9:
            return QStringLiteral("full_range_us");
        case 10:
            return QStringLiteral("window_start_us");
        case 11:
            return QStringLiteral("window_end_us");
        case 16:
            return QStringLiteral("sample_count");
        // Items without a name keep their number, so item 8 becomes "item8" and no row of the CSV
        // is dropped.
        default:
            return QStringLiteral("item%1").arg(item);
    }
}

// A text field of the sensor without the zero bytes that fill it up.
QString field_text(QByteArray bytes) {
    // Only zeros at the end go; one between other bytes stays and is shown as \x00. The bytes
    // "AB", 0, "C", 0, 0 give AB\x00C. The parameter is a copy, so the record keeps its padding
    // for the hex fields.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return frames::escaped_byte_text(bytes);
}

// Quotes a field only when it holds a comma or a double quote, doubling inner quotes: a"b,c
// becomes "a""b,c". Line breaks need no test here because field_text has already turned them into
// visible \n and \r.
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

// The request is filled once and then reused for every cycle. The context is held by reference and
// must outlive the job.
WaveJob::WaveJob(const WaveSettings& settings, JobContext& context) : ctx_(context), s_(settings) {
    request_.address = s_.address;
    request_.install_mode = s_.install;
    request_.display_mode = wave_view::mode_selected(s_.display_mode).display_mode;
    request_.sample_count = s_.sample_count;
}

LinkEffects WaveJob::cycle_due() {
    // Tested before counting, so with 5 tries five requests go out and the sixth due cycle ends
    // the job. The last request therefore still has a cycle in which to be answered.
    if (requests_ >= s_.tries) {
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = QStringLiteral("no %1 reply after %2 requests")
                     .arg(info_ ? QStringLiteral("waveform") : QStringLiteral("information"))
                     .arg(s_.tries);
        e.fields.insert(QStringLiteral("error"), e.text);
        ctx_.finish(false, e);
        return {};
    }
    ++requests_;
    // The wording follows the requester's own flag and is chosen before next_request is called, so
    // it describes the request about to be sent.
    const QString what = requester_.next_is_waveform ? QStringLiteral("waveform request %1")
                                                     : QStringLiteral("information request %1");
    ctx_.progress(what.arg(requests_));
    return LinkEffects::sending(requester_.next_request(request_));
}

// Reports the requests really sent, not the limit. For a waveform job the message also names the
// CSV file that will not appear.
void WaveJob::interrupt() {
    JobEvent e{QStringLiteral("result"), {}, {}};
    e.text = QStringLiteral("no %1 reply yet after %2 requests")
                 .arg(info_ ? QStringLiteral("waveform") : QStringLiteral("information"))
                 .arg(requests_);
    if (s_.waveform)
        e.text += QStringLiteral(", %1 not written").arg(s_.output);
    mark_interrupted(e);
    // Copied after mark_interrupted has handled the event, so the field and the text agree.
    e.fields.insert(QStringLiteral("error"), e.text);
    ctx_.finish(false, e);
}

LinkEffects WaveJob::reply_framed(const QByteArray& reply) {
    // A reply that does not decode is dropped without ending the job; the next due cycle simply
    // asks again, within the same count of tries.
    const WaveRequester::Reply r = requester_.decode_reply(reply, reply.size());
    if (!r.valid)
        return {};
    // The information comes first, once; the waveform only after it.
    if (r.info && !info_)
        return take_info(*r.info);
    // The test of info_ also protects take_waveform, which reads the model and firmware from it.
    // Figures that arrive early and repeated information are both ignored.
    if (r.figures && info_)
        take_waveform(*r.figures, r.samples);
    return {};
}

// Ends the information phase. Setting info_ opens the way for figures, and clearing requests_
// gives the waveform its own full number of tries.
LinkEffects WaveJob::take_info(const wave_decode::InfoRecord& info) {
    info_ = info;
    requests_ = 0;
    const wave_view::InfoView view = wave_view::info_view(info, ctx_.language());
    JobEvent e{QStringLiteral("info"), {}, {}};
    // The texts without their padding; the fields' exact bytes (padding and all) in hex beside
    // them, for a script that needs what the sensor holds.
    const std::pair<QString, QByteArray> texts[] = {{QStringLiteral("model"), info.model},
                                                    {QStringLiteral("hardware"), info.hardware},
                                                    {QStringLiteral("firmware"), info.firmware}};
    for (const auto& [name, bytes] : texts) {
        e.fields.insert(name, field_text(bytes));
        e.fields.insert(name + QStringLiteral("_hex"), QString::fromLatin1(bytes.toHex()));
    }
    // The sensor's value is in tenths of a degree: 253 is reported as 25.3.
    e.fields.insert(QStringLiteral("temperature_c"), info.temperature / 10.0);
    e.fields.insert(QStringLiteral("processed"), info.processed);
    e.fields.insert(QStringLiteral("realtime"), info.realtime);
    e.fields.insert(QStringLiteral("product_type"),
                    QStringLiteral("%1.%2").arg(info.type_high).arg(info.type_low));
    // The page's captions with the texts as a person reads them: no run of \x00 padding.
    auto labelled = [this](const char* caption, const QByteArray& bytes) {
        return texts::text_for(QString::fromUtf8(caption), ctx_.language()) + QLatin1Char(' ') +
               field_text(bytes);
    };
    // The values with their captions and units, which the page's fixed layout leaves out.
    auto valued = [this](const char* caption, const QString& value) {
        return texts::text_for(QString::fromUtf8(caption), ctx_.language()) + QLatin1Char(' ') +
               value;
    };
    // The Chinese strings are the keys that text_for looks up for the job's language, so changing
    // one here breaks its link to the text table.
    e.text = QStringList{labelled("产品型号", info.model),
                         labelled("硬件版本", info.hardware),
                         labelled("固件版本", info.firmware),
                         valued("温度", view.temperature),
                         valued("处理值", view.processed + QStringLiteral(" mm")),
                         valued("实时值", view.realtime + QStringLiteral(" mm"))}
                 .join(QStringLiteral("  "));
    // For info this event is the final result; for wave the same content goes out as an interim
    // "info" event and the job carries on.
    if (!s_.waveform) {
        e.kind = QStringLiteral("result");
        ctx_.finish(true, e);
        return {};
    }
    ctx_.report(e);
    LinkEffects effects;
    effects.next_cycle_now = true;  // the waveform request follows at once
    return effects;
}

// Builds the whole CSV in memory, saves it in one step and finishes the job. Requires info_ to be
// set.
void WaveJob::take_waveform(const wave_decode::FiguresRecord& figures,
                            const QVector<double>& samples) {
    // The file has two tables separated by an empty line: name,value with the figures, model and
    // firmware, then sample,value with samples numbered from 0.
    QByteArray csv = "name,value\n";
    for (int i = 0; i < wave_decode::kFiguresItems; ++i)
        csv += (figure_name(i) + QLatin1Char(',') +
                wave_view::figure_text(figures[static_cast<std::size_t>(i)]) + QLatin1Char('\n'))
                   .toUtf8();
    csv += "model," + csv_field(field_text(info_->model)).toUtf8() + '\n';
    csv += "firmware," + csv_field(field_text(info_->firmware)).toUtf8() + '\n';
    csv += "\nsample,value\n";
    // QByteArray::number writes a decimal point in any locale, so a value never adds a comma to
    // its row. It keeps six significant digits: 1234.5678 becomes 1234.57.
    for (int i = 0; i < samples.size(); ++i)
        csv += QByteArray::number(i) + ',' + QByteArray::number(samples[i]) + '\n';

    JobEvent e{QStringLiteral("result"), {}, {}};
    // Written whole or not at all, every step checked; a device or FIFO at the path is refused
    // (a save over /dev/full would put a file in its place).
    const whole_file::Outcome saved = whole_file::save(s_.output, csv, ctx_.file_calls());
    // Returns after reporting the failure, so finish is called once and no success event follows.
    if (!saved.ok) {
        e.text =
            QStringLiteral("cannot write %1: %2").arg(s_.output, whole_file::reason_text(saved, 1));
        e.fields.insert(QStringLiteral("error"), e.text);
        ctx_.warn(e.text);  // standard error too: a file the user asked for is missing
        ctx_.finish(false, e);
        return;
    }
    e.fields.insert(QStringLiteral("file"), s_.output);
    e.fields.insert(QStringLiteral("samples"), samples.size());
    // Converted back from the displayed text, so the event carries the same distance as the CSV
    // row. Text that is not a number would give 0.
    e.fields.insert(QStringLiteral("distance_mm"), wave_view::figure_text(figures[1]).toDouble());
    // The distance and the path go into one arg call, which fills both places in a single pass; a
    // path containing "%2" is therefore left as it is.
    e.text = QStringLiteral("%1 samples, distance %2 mm -> %3")
                 .arg(samples.size())
                 .arg(wave_view::figure_text(figures[1]), s_.output);
    ctx_.finish(true, e);
}
