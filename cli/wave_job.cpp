#include "cli/wave_job.h"

#include <QFileInfo>
#include <QSaveFile>

#include "frames/frames.h"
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
        default:
            return QStringLiteral("item%1").arg(item);
    }
}

// A text field of the sensor without the zero bytes that fill it up.
QString field_text(QByteArray bytes) {
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return frames::escaped_byte_text(bytes);
}

QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

WaveJob::WaveJob(const WaveSettings& settings) : s_(settings) {}

void WaveJob::cycle() {
    if (requests_ >= s_.tries) {
        JobEvent e{QStringLiteral("result"), {}, {}};
        e.text = QStringLiteral("no %1 reply after %2 requests")
                     .arg(info_ ? QStringLiteral("waveform") : QStringLiteral("information"))
                     .arg(s_.tries);
        e.fields.insert(QStringLiteral("error"), e.text);
        ctx().finish(false, e);
        return;
    }
    ++requests_;
    const auto address = static_cast<std::uint8_t>(s_.address);
    if (!info_) {
        ctx().send(wave_decode::info_request(address));
        ctx().progress(QStringLiteral("information request %1").arg(requests_));
    } else {
        const wave_view::DisplayMode mode = wave_view::mode_selected(s_.display_mode);
        ctx().send(wave_decode::wave_request(address, mode.display_mode, s_.install ? 1 : 0,
                                             s_.sample_count));
        ctx().progress(QStringLiteral("waveform request %1").arg(requests_));
    }
}

void WaveJob::reply(const QByteArray& reply) {
    const QByteArray frame = frames::adda_locate(reply);
    if (frame.isEmpty())
        return;
    if (!info_) {
        if (const auto info = wave_decode::info_record(frame))
            take_info(*info);
        return;
    }
    if (const auto wave = wave_decode::wave_reply(frame, info_->type_high, info_->type_low))
        take_waveform(*wave);
}

void WaveJob::take_info(const wave_decode::InfoRecord& info) {
    info_ = info;
    requests_ = 0;
    const wave_view::InfoView view = wave_view::info_view(info, ctx().language());
    JobEvent e{QStringLiteral("info"), {}, {}};
    e.fields.insert(QStringLiteral("model"), field_text(info.model));
    e.fields.insert(QStringLiteral("hardware"), field_text(info.hardware));
    e.fields.insert(QStringLiteral("firmware"), field_text(info.firmware));
    e.fields.insert(QStringLiteral("temperature_c"), info.temperature / 10.0);
    e.fields.insert(QStringLiteral("processed"), info.processed);
    e.fields.insert(QStringLiteral("realtime"), info.realtime);
    e.fields.insert(QStringLiteral("product_type"),
                    QStringLiteral("%1.%2").arg(info.type_high).arg(info.type_low));
    e.text = QStringList{view.model,       view.hardware,  view.firmware,
                         view.temperature, view.processed, view.realtime}
                 .join(QStringLiteral("  "));
    if (!s_.waveform) {
        e.kind = QStringLiteral("result");
        ctx().finish(true, e);
        return;
    }
    ctx().report(e);
    ctx().send_next_now();
}

void WaveJob::take_waveform(const wave_decode::WaveReply& reply) {
    QByteArray csv = "name,value\n";
    for (int i = 0; i < wave_decode::kFiguresItems; ++i)
        csv +=
            (figure_name(i) + QLatin1Char(',') +
             wave_view::figure_text(reply.figures[static_cast<std::size_t>(i)]) + QLatin1Char('\n'))
                .toUtf8();
    csv += "model," + csv_field(field_text(info_->model)).toUtf8() + '\n';
    csv += "firmware," + csv_field(field_text(info_->firmware)).toUtf8() + '\n';
    csv += "\nsample,value\n";
    for (int i = 0; i < reply.samples.size(); ++i)
        csv += QByteArray::number(i) + ',' + QByteArray::number(reply.samples[i]) + '\n';

    JobEvent e{QStringLiteral("result"), {}, {}};
    // Written whole or not at all.
    // Only a regular file is replaced: a save over a device (/dev/full) would put a file in
    // its place.
    const QFileInfo existing(s_.output);
    QSaveFile file(s_.output);
    if ((existing.exists() && !existing.isFile()) || !file.open(QIODevice::WriteOnly) ||
        file.write(csv) != csv.size() || !file.commit()) {
        e.text = QStringLiteral("cannot write %1: %2")
                     .arg(s_.output, existing.exists() && !existing.isFile()
                                         ? QStringLiteral("not a regular file")
                                         : file.errorString());
        e.fields.insert(QStringLiteral("error"), e.text);
        ctx().progress(e.text);  // standard error too: a file the user asked for is missing
        ctx().finish(false, e);
        return;
    }
    e.fields.insert(QStringLiteral("file"), s_.output);
    e.fields.insert(QStringLiteral("samples"), reply.samples.size());
    e.fields.insert(QStringLiteral("distance_mm"),
                    wave_view::figure_text(reply.figures[1]).toDouble());
    e.text = QStringLiteral("%1 samples, distance %2 mm -> %3")
                 .arg(reply.samples.size())
                 .arg(wave_view::figure_text(reply.figures[1]), s_.output);
    ctx().finish(true, e);
}
