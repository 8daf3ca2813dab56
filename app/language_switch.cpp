#include "app/language_switch.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include "app/app_context.h"
#include "app/shell.h"
#include "pages/texts.h"

namespace language_switch {

std::vector<TextRow> text_map(AppContext& ctx) {
    using namespace text_rows;
    MainWindow& m = ctx.main_window;
    SerialSettingsDialog& c = ctx.serial_settings;
    std::vector<TextRow> rows = {
        // Top bar.
        text(m.portLabel, "端口号"),
        text(m.baudRateLabel, "波特率"),
        text(m.singleWireBox, "单线通讯"),
        text(m.moreSettingsButton, "更多设置"),
        caption(m.openPortButton, "打开串口", "关闭串口"),
        text(m.findSensorButton, "搜索传感器"),
    };
    for (int tab = PageRegistry::kTabs - 1; tab >= 0; --tab)
        if (Page* page = ctx.pages.at(tab))
            for (TextRow& row : page->text_rows())
                rows.push_back(std::move(row));
    // Serial-settings dialog. Its boxes keep the words the port set-up compares.
    for (TextRow row : {window(&c, "设置"), text(c.dataBitsLabel, "数据位"),
                        text(c.stopBitsLabel, "停止位"), text(c.parityLabel, "校验")})
        rows.push_back(std::move(row));
    for (TextRow& row : ctx.search_dialog->text_rows())
        rows.push_back(std::move(row));
    return rows;
}

QString window_title(int language) {
    return texts::text_for(QStringLiteral("Velkor超声波传感器调试助手"), language) +
           QStringLiteral(" V1.0.3.4 64bit");
}

}  // namespace language_switch

void apply_language(AppContext& ctx, int language, int kind) {
    MainWindow& m = ctx.main_window;
    language = language == texts::kEnglish ? texts::kEnglish : texts::kChinese;
    // The layouts hold the Chinese idle captions, so the start-up pass starts from Chinese.
    const int from = kind == 0 ? texts::kChinese : 1 - language;
    // Whatever looks a text up during the pass (the model lister, the frequency status) uses
    // the language being applied.
    m.language_mode = language;

    for (const TextRow& row : language_switch::text_map(ctx))
        text_rows::apply(row, from, language);
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab) {
        Page* page = ctx.pages.at(tab);
        if (!page)
            continue;
        const int index = page->widget() ? m.pageTabs->indexOf(page->widget()) : -1;
        if (index >= 0)
            m.pageTabs->setTabText(index, texts::text_for(page->title_key(), language));
    }
    m.setWindowTitle(language_switch::window_title(language));
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->language_changed(language);
    ctx.search_dialog->retranslate();
}

void select_chinese(AppContext& ctx) {
    if (!ctx.main_window.chineseRadio->isChecked())
        return;
    ctx.main_window.language_mode = texts::kChinese;
    apply_language(ctx, texts::kChinese, 1);
}

void select_english(AppContext& ctx) {
    if (!ctx.main_window.englishRadio->isChecked())
        return;
    ctx.main_window.language_mode = texts::kEnglish;
    apply_language(ctx, texts::kEnglish, 1);
}
