/*
 * Turns the values reported for a switch setting or a frequency operation into the texts and
 * button states a page shows. While an operation may be running, frequency_view tries state 2,
 * then state 3, and leaves the rest to by_run_mode; frequency_end_view goes through the same
 * run-mode rules but forces both buttons idle. The stopped and time-out views need no values, only
 * the language. No state is kept between calls, so a view follows from its arguments and the text
 * table alone.
 */
#include "pages/parameters/parameter_status.h"

#include "frames/parameter_frames.h"
#include "pages/texts.h"

namespace parameter_status {

namespace {

QString t(const char* key, int language) {
    return texts::text_for(QString::fromUtf8(key), language);
}

QString prefix(int language) {
    return t("状态显示", language);
}

QString with_frequency(const char* result, int frequency, int language) {
    return prefix(language) + t(result, language) + t("当前频率", language) + QLatin1Char(' ') +
           parameter_frames::frequency_text(frequency);
}

// The rules by run mode, after the state-2 and state-3 lines.
FrequencyView by_run_mode(const FrequencyValues& v, int language) {
    switch (v.run_mode) {
        case FrequencyMode::Automatic:
            // Automatic goes by the step and ignores the state: at step 1 with 4 successes the
            // line ends in 40%, at other steps it names the frequency.
            if (v.step == 1)
                return {prefix(language) + t("选频中", language) + QLatin1Char(' ') +
                            QString::number(frequency_percent(v.successes)) + QLatin1Char('%'),
                        FrequencyButtons::Unchanged};
            return {with_frequency("选频成功", v.frequency, language),
                    FrequencyButtons::SelectIdle};
        case FrequencyMode::Divider:
            // Any state but 1 counts as failure. State 3 is caught by both callers, but state 2
            // gets here through frequency_end_view, so an operation that ended while still working
            // reads as failed.
            if (v.state == 1)
                return {with_frequency("选频成功", v.frequency, language),
                        FrequencyButtons::SelectIdle};
            return {prefix(language) + t("选频失败", language), FrequencyButtons::SelectIdle};
        case FrequencyMode::RestoreDefault:
            return {prefix(language) + t(v.state == 1 ? "恢复默认成功" : "恢复默认失败", language),
                    FrequencyButtons::SelectIdle};
        case FrequencyMode::Query:
            return {with_frequency("查询成功", v.frequency, language), FrequencyButtons::QueryIdle};
        case FrequencyMode::None:
            break;
    }
    // Reached by None and by values outside the enumerators.
    return {prefix(language), FrequencyButtons::Unchanged};
}

}  // namespace

SwitchView switch_view(SwitchState state, bool polarity, int language) {
    switch (state) {
        case SwitchState::Refused:
            return {threshold_refused_text(language), QString()};
        case SwitchState::Setting:
            return {t("设置中...", language), t("停止", language)};
        case SwitchState::Stopped:
            return {t("已停止", language), t("设置", language)};
        case SwitchState::Succeeded:
            return {t(polarity ? "输出极性设置成功" : "门限值设置成功", language),
                    t("设置", language)};
    }
    return {};
}

QString threshold_refused_text(int language) {
    return language == texts::kEnglish
               ? QStringLiteral("Threshold must be a whole number from 0 to 65535")
               : QStringLiteral("门限值须为0到65535的整数");
}

FrequencyView frequency_view(const FrequencyValues& v, int language) {
    if (v.state == 2)
        return {prefix(language) + t(v.run_mode == FrequencyMode::Automatic ||
                                             v.run_mode == FrequencyMode::Divider ||
                                             v.run_mode == FrequencyMode::RestoreDefault
                                         ? "选频中"
                                         : "查询中",
                                     language),
                FrequencyButtons::Unchanged};
    if (v.state == 3)
        return {prefix(language) + t("传感器没有响应", language), FrequencyButtons::Unchanged};
    return by_run_mode(v, language);
}

FrequencyView frequency_end_view(const FrequencyValues& v, int language) {
    FrequencyView view = v.state == 3
                             ? FrequencyView{prefix(language) + t("传感器没有响应", language), {}}
                             : by_run_mode(v, language);
    // Set last, because by_run_mode may leave the buttons Unchanged or reset only one of the two
    // captions.
    view.buttons = FrequencyButtons::BothIdle;
    return view;
}

FrequencyView frequency_stopped_view(int language) {
    return {prefix(language) + t("已停止", language), FrequencyButtons::BothIdle};
}

FrequencyView frequency_timeout_view(int language) {
    return {prefix(language) + t("传感器没有响应", language), FrequencyButtons::BothIdle};
}

int frequency_percent(int successes) {
    // Dividing by 10.0 keeps the fraction: 3 gives 0.3 and then 30, where an integer division
    // would give 0.
    return static_cast<int>(successes / 10.0 * 100);
}

}  // namespace parameter_status
