#include "app/language_switch.h"

#include <QTabWidget>

#include "app/app_context.h"
#include "app/shell.h"
#include "pages/page_table.h"
#include "pages/texts.h"
#include "pages/widget_helpers.h"

namespace language_switch {

std::vector<TextRow> text_map(AppContext& ctx) {
    std::vector<TextRow> rows;
    for (TextRow& row : ctx.search_dialog->text_rows())
        rows.push_back(std::move(row));
    return rows;
}

}  // namespace language_switch

void apply_language(AppContext& ctx, Language language) {
    MainWindow& m = ctx.main_window;
    const int to = language_number(language);
    // Whatever looks a text up during the pass (the model lister, the frequency status) uses
    // the language being applied.
    ctx.language = language;

    m.retranslate(language);
    ctx.serial_settings.retranslate(language);
    for (const TextRow& row : language_switch::text_map(ctx))
        text_rows::apply(row, to);
    for (int tab = PageRegistry::kTabs - 1; tab >= 0; --tab)
        if (Page* page = ctx.pages.at(tab))
            page->retranslate(to);
    for (const PageRow& row : page_table::rows()) {
        Page* page = ctx.pages.at(row.tab);
        const int index = page && page->widget() ? m.page_tabs().indexOf(page->widget()) : -1;
        if (index >= 0)
            m.page_tabs().setTabText(index, texts::text_for(QString::fromUtf8(row.title_key), to));
    }
    ctx.search_dialog->retranslate();
    // The layouts were made for the Chinese texts: a fixed width too narrow for a text of the
    // other language grows to hold it (the Chinese layout stays as it was made).
    grow_fixed_widths_to_fit(m);
    grow_fixed_widths_to_fit(ctx.serial_settings);
    grow_fixed_widths_to_fit(ctx.port_warning);
}

void choose_language(AppContext& ctx, Language language) {
    apply_language(ctx, language);
}
