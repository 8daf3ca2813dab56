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
    QString flight_time;                   // lineEdit_28
    QString distance;                      // lineEdit_29
    QString gain;                          // lineEdit_30
    QString quality;                       // lineEdit_31
    std::optional<QString> blind_or_lobe;  // lineEdit_32, by the product type low byte
    QString noise;                         // lineEdit_33
    QString echo_count;                    // lineEdit_34
    QString start_time;                    // label_41
    std::optional<QString> division;       // label_42
    std::optional<int> slider;             // horizontalSlider_2, 0..99
};
// `product_typel` is the low byte of the last info record shown; `language` 0 or 1.
FiguresView figures_view(const wave_decode::FiguresRecord& figures, int product_typel,
                         int language);

// Texts of one information reply.
struct InfoView {
    std::optional<QString> blind_caption;  // label_34: "盲区" for low 1, "旁瓣" for low 2
    QString model;                         // label_38
    QString hardware;                      // label_39
    QString firmware;                      // label_40
    QString temperature;                   // lineEdit_35
    QString processed;                     // lineEdit_38
    QString realtime;                      // lineEdit_39
};
InfoView info_view(const wave_decode::InfoRecord& info, int language);

// The display mode sent with the waveform request and the page of the "maximised" mode.
struct DisplayMode {
    int wave_mode = 0;
    int wave_ctrl_cnt = 0;
    bool operator==(const DisplayMode& o) const {
        return wave_mode == o.wave_mode && wave_ctrl_cnt == o.wave_ctrl_cnt;
    }
};

// The three modes: 0 smart (the sensor picks a window), 1 compressed (the whole echo in the
// samples), 2 maximised (full resolution, one page of `wave_num` samples at a time).
DisplayMode mode_selected(int mode);
// Previous page: down to page 0 and no further. Only in the maximised mode.
DisplayMode page_backward(DisplayMode now, bool maximised, int wave_num);
// Next page, unless the last reply's window already reaches the end of the scale (slider 99).
DisplayMode page_forward(DisplayMode now, bool maximised, int slider, int wave_num);

}  // namespace wave_view
