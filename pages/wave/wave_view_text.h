// What page 5 shows for a figures record and an info record, and how its display modes and
// pages set the mode sent with the next waveform request. Pure: texts and numbers out, the
// page's slot copies them into the controls.
#pragma once

#include <QString>
#include <optional>

#include "frames/wave_decode.h"

namespace wave_view {

// A figure in decimal: a whole number without a decimal point (1000); a fractional one with
// as many decimals as it needs and at least one (62.0, 62.5, 62.25).
QString figure_text(const wave_decode::Figure& figure);

// Tenths of a degree with exactly one decimal and the degree sign: 253 -> "25.3℃".
QString temperature_text(int tenths);

// Texts of one waveform reply. A field left empty (std::nullopt) keeps what it showed.
struct FiguresView {
    QString flight_time;                   // flightTimeEdit
    QString distance;                      // echoDistanceEdit
    QString gain;                          // gainEdit
    QString quality;                       // signalQualityEdit
    std::optional<QString> blind_or_lobe;  // blindZoneEdit, by the product type low byte
    QString noise;                         // noiseFloorEdit
    QString echo_count;                    // echoCountEdit
    QString start_time;                    // startTimeLabel
    std::optional<QString> division;       // divisionLabel
    std::optional<int> slider;             // windowPositionSlider, 0..99
};
// `type_low` is the product type's low byte the figures were decoded with; `language` 0 or 1.
FiguresView figures_view(const wave_decode::FiguresRecord& figures, int type_low, int language);

// Texts of one information reply.
struct InfoView {
    std::optional<QString> blind_caption;  // blindZoneLabel: "盲区" for low 1, "旁瓣" for low 2
    QString model;                         // sensorModelLabel
    QString hardware;                      // hardwareVersionLabel
    QString firmware;                      // firmwareVersionLabel
    QString temperature;                   // temperatureEdit
    QString processed;                     // processedValueEdit
    QString realtime;                      // realtimeValueEdit
};
InfoView info_view(const wave_decode::InfoRecord& info, int language);

// The display mode sent with the waveform request and the page of the "maximised" mode.
struct DisplayMode {
    int display_mode = 0;
    int window_page = 0;
    bool operator==(const DisplayMode& o) const {
        return display_mode == o.display_mode && window_page == o.window_page;
    }
};

// The three display modes the page offers.
enum class ViewMode {
    Smart,       // the sensor picks a window
    Compressed,  // the whole echo in the samples
    Maximised,   // full resolution, one page of `sample_count` samples at a time
};
// The display mode sent for a mode chosen, on its first page.
DisplayMode mode_selected(ViewMode mode);
// Previous page: down to page 0 and no further. Only in the maximised mode.
DisplayMode page_backward(DisplayMode now, bool maximised, int sample_count);
// Next page, unless the last reply's window already reaches the end of the scale (slider 99).
DisplayMode page_forward(DisplayMode now, bool maximised, int slider, int sample_count);

}  // namespace wave_view
