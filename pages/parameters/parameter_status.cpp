#include "pages/parameters/parameter_status.h"

#include "pages/texts.h"
#include "frames/parameter_frames.h"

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
FreView by_run_mode(const FreValues& v, int language) {
    switch (v.run_mode) {
        case 1:
            if (v.step == 1)
                return {prefix(language) + t("选频中", language) + QLatin1Char(' ') +
                            QString::number(fre_percent(v.succ)) + QLatin1Char('%'),
                        FreButtons::Unchanged};
            return {with_frequency("选频成功", v.frequency, language), FreButtons::SelectIdle};
        case 2:
            if (v.state == 1)
                return {with_frequency("选频成功", v.frequency, language), FreButtons::SelectIdle};
            return {prefix(language) + t("选频失败", language), FreButtons::SelectIdle};
        case 3:
            return {prefix(language) + t(v.state == 1 ? "恢复默认成功" : "恢复默认失败", language),
                    FreButtons::SelectIdle};
        case 4:
            return {with_frequency("查询成功", v.frequency, language), FreButtons::QueryIdle};
        default:
            return {prefix(language), FreButtons::Unchanged};
    }
}

}  // namespace

KgView kg_view(int state, bool polarity, int language) {
    switch (state) {
        case kSetting:
            return {t("设置中...", language), t("停止", language)};
        case kStopped:
            return {t("已停止", language), t("设置", language)};
        case kSucceeded:
            return {t(polarity ? "输出极性设置成功" : "门限值设置成功", language),
                    t("设置", language)};
        default:
            return {};
    }
}

QString threshold_refused_text(int language) {
    return language == texts::kEnglish
               ? QStringLiteral("Threshold must be a whole number from 0 to 65535")
               : QStringLiteral("门限值须为0到65535的整数");
}

FreView fre_view(const FreValues& v, int language) {
    if (v.state == 2)
        return {prefix(language) +
                    t(v.run_mode >= 1 && v.run_mode <= 3 ? "选频中" : "查询中", language),
                FreButtons::Unchanged};
    if (v.state == 3)
        return {prefix(language) + t("传感器没有响应", language), FreButtons::Unchanged};
    return by_run_mode(v, language);
}

FreView fre_end_view(const FreValues& v, int language) {
    FreView view = v.state == 3 ? FreView{prefix(language) + t("传感器没有响应", language), {}}
                                : by_run_mode(v, language);
    view.buttons = FreButtons::BothIdle;
    return view;
}

FreView fre_stopped_view(int language) {
    return {prefix(language) + t("已停止", language), FreButtons::BothIdle};
}

FreView fre_timeout_view(int language) {
    return {prefix(language) + t("传感器没有响应", language), FreButtons::BothIdle};
}

int fre_percent(int succ) {
    return static_cast<int>(succ / 10.0 * 100);
}

}  // namespace parameter_status
