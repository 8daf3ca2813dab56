/*
 * Turns decoded waveform and information records into the strings and numbers the page shows, and
 * computes the display mode number for the next request. The view builders fill a fresh view: a
 * value that cannot be worked out stays unset, so its control is left alone. The paging functions
 * take the current mode and return the next one, so nothing is stored here between calls.
 */
#include "pages/wave/wave_view_text.h"

#include <algorithm>
#include <cmath>

#include "frames/frames.h"
#include "pages/texts.h"

namespace wave_view {

using wave_decode::Figure;
using wave_decode::FiguresRecord;

QString figure_text(const Figure& figure) {
    if (!figure.fractional)
        return QString::number(static_cast<long long>(figure.value));
    // Quarter values need at most two decimals; drop trailing zeros but keep one decimal.
    QString text = QString::number(figure.value, 'f', 2);
    // The ".0" test ends the loop one zero early: "62.50" becomes "62.5", "62.00" stops at "62.0",
    // and "62.25" is untouched.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

QString temperature_text(int tenths) {
    // The sign is taken out first because integer division drops it for small values: -5 / 10 is
    // 0, yet -5 must show as "-0.5℃".
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    const int a = std::abs(tenths);
    return QStringLiteral("%1%2.%3℃").arg(sign).arg(a / 10).arg(a % 10);
}

namespace {

double v(const FiguresRecord& f, int item) {
    return f[static_cast<std::size_t>(item)].value;
}

QString text(const FiguresRecord& f, int item) {
    return figure_text(f[static_cast<std::size_t>(item)]);
}

}  // namespace

FiguresView figures_view(const FiguresRecord& f, int type_low, int language) {
    FiguresView view;
    view.flight_time = text(f, 2) + QStringLiteral("us");
    view.distance = text(f, 1) + QStringLiteral("mm");
    view.gain = text(f, 3);
    view.quality = text(f, 4) + QStringLiteral("mv");
    // Item 5 carries a different quantity and unit per product type; for other types the field
    // stays unset.
    if (type_low == 1)
        view.blind_or_lobe = text(f, 5) + QStringLiteral("us");
    else if (type_low == 2)
        view.blind_or_lobe = text(f, 5) + QStringLiteral("mv");
    view.noise = text(f, 6) + QStringLiteral("mv");
    view.echo_count = text(f, 7);
    view.start_time = texts::text_for(QStringLiteral("起始时间"), language) +
                      QStringLiteral(" %1us").arg(text(f, 10));
    // Without samples there is no time per division, and without a full scale no slider
    // position: both keep what they showed.
    if (v(f, 16) > 0) {
        // Item 10 is the window's start, 11 its end and 16 the sample count; a division spans 20
        // samples. From 0 to 3200 with 320 samples gives 200us.
        const double per_division = (v(f, 11) - v(f, 10)) / v(f, 16) * 20.0;
        view.division = QStringLiteral("[DIV: %1us 100mv]")
                            .arg(static_cast<long long>(std::trunc(per_division)));
    }
    if (v(f, 9) > 0) {
        // The window's end as a percentage of the full scale: 500 of 2000 gives 25. A window
        // ending at the full scale gives 100, cut to 99, the value at which page_forward stops.
        const double position = std::trunc(v(f, 11) / v(f, 9) * 100.0);
        view.slider = static_cast<int>(std::min(99.0, std::max(0.0, position)));
    }
    return view;
}

InfoView info_view(const wave_decode::InfoRecord& info, int language) {
    auto entry = [language](const char* key) {
        return texts::text_for(QString::fromUtf8(key), language);
    };
    InfoView view;
    if (info.type_low == 1)
        view.blind_caption = entry("盲区");
    else if (info.type_low == 2)
        view.blind_caption = entry("旁瓣");
    view.model = entry("产品型号") + QLatin1Char(' ') + frames::escaped_byte_text(info.model);
    view.hardware = entry("硬件版本") + QLatin1Char(' ') + frames::escaped_byte_text(info.hardware);
    view.firmware = entry("固件版本") + QLatin1Char(' ') + frames::escaped_byte_text(info.firmware);
    view.temperature = temperature_text(info.temperature);
    view.processed = QString::number(info.processed);
    view.realtime = QString::number(info.realtime);
    return view;
}

DisplayMode mode_selected(ViewMode mode) {
    switch (mode) {
        case ViewMode::Smart:
            break;
        case ViewMode::Compressed:
            return {1, 0};
        case ViewMode::Maximised:
            return {1000, 0};
    }
    // Smart leaves the switch and lands here.
    return {0, 0};
}

DisplayMode page_backward(DisplayMode now, bool maximised, int sample_count) {
    if (!maximised)
        return now;
    if (now.window_page > 0)
        --now.window_page;
    // Recomputed even on page 0, so a changed sample count takes effect. Page 2 with 320 samples
    // goes to page 1, mode 1320.
    now.display_mode = 1000 + now.window_page * sample_count;
    return now;
}

// With 320 samples the last page is 201, mode 65320; page 202 would need 65640, above 65535.
DisplayMode page_forward(DisplayMode now, bool maximised, int slider, int sample_count) {
    if (!maximised)
        return now;
    // The mode travels as a 16-bit number: a page past that would reach the sensor as a
    // different mode, so paging stops there as it does at the end of the scale.
    if (slider < 99 && 1000 + (now.window_page + 1) * sample_count <= 0xFFFF)
        ++now.window_page;
    now.display_mode = 1000 + now.window_page * sample_count;
    return now;
}

}  // namespace wave_view
