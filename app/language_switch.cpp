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
    MainUi& m = ctx.ui_app;
    com_settings& c = ctx.comset;
    std::vector<TextRow> rows = {
        // Top bar.
        text(m.label, "端口号"),
        text(m.label_2, "波特率"),
        text(m.checkBox, "单线通讯"),
        text(m.pushButton_36, "更多设置"),
        caption(m.pushButton, "打开串口", "关闭串口"),
    };
    for (int tab = PageRegistry::kTabs - 1; tab >= 0; --tab)
        if (Page* page = ctx.pages.at(tab))
            for (TextRow& row : page->text_rows())
                rows.push_back(std::move(row));
    // Serial-settings dialog. Its boxes keep the words the port set-up compares.
    for (TextRow row : {window(&c, "设置"), text(c.label, "数据位"), text(c.label_2, "停止位"),
                        text(c.label_3, "校验")})
        rows.push_back(std::move(row));
    return rows;
}

QString window_title(int language) {
    return language_page::ui_text(QStringLiteral("Velkor超声波传感器调试助手"), language) +
           QStringLiteral(" V1.0.3.4 64bit");
}

}  // namespace language_switch

void set_language(AppContext& ctx, int language, int kind) {
    MainUi& m = ctx.ui_app;
    language =
        language == language_page::kEnglish ? language_page::kEnglish : language_page::kChinese;
    // The layouts hold the Chinese idle captions, so the start-up pass starts from Chinese.
    const int from = kind == 0 ? language_page::kChinese : 1 - language;
    // Whatever looks a text up during the pass (the model lister, the frequency status) uses
    // the language being applied.
    m.language_mode = language;

    for (const TextRow& row : language_switch::text_map(ctx))
        text_rows::apply(row, from, language);
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab) {
        Page* page = ctx.pages.at(tab);
        if (!page)
            continue;
        const int index = page->widget() ? m.tabWidget->indexOf(page->widget()) : -1;
        if (index >= 0)
            m.tabWidget->setTabText(index, language_page::ui_text(page->title_key(), language));
    }
    m.setWindowTitle(language_switch::window_title(language));
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->language_changed(language);
}

void lan_select_Chinese(AppContext& ctx) {
    if (!ctx.ui_app.radioButton_5->isChecked())
        return;
    ctx.ui_app.language_mode = language_page::kChinese;
    set_language(ctx, language_page::kChinese, 1);
}

void lan_select_Enlish(AppContext& ctx) {
    if (!ctx.ui_app.radioButton_6->isChecked())
        return;
    ctx.ui_app.language_mode = language_page::kEnglish;
    set_language(ctx, language_page::kEnglish, 1);
}
