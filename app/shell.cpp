#include "app/shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>

#include "app/app_context.h"
#include "pages/texts.h"
#include "app/language_switch.h"
#include "link/traffic_log.h"

namespace {

PortSettings settings_from(const QString& name, const QString& speed, int data_bits,
                           const QString& parity, double stop_bits) {
    PortSettings s;
    s.name = name;
    s.baud = speed.toInt();
    s.data_bits = data_bits;
    s.parity = parity;
    s.stop_bits = stop_bits;
    return s;
}

}  // namespace

// ---- the port list and the open button ----

void com_refresh(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    const int changed = ctx.uart_app.find_comport();
    const QString remembered = ui.comboBox->currentText();
    if (!changed)
        return;
    ui.comboBox->clear();
    ui.comboBox->addItems(ctx.uart_app.com_list);
    // The box itself is narrow; its list shows whole device names.
    int widest = 0;
    for (const QString& name : ctx.uart_app.com_list)
        widest = std::max(widest, ui.comboBox->fontMetrics().horizontalAdvance(name));
    ui.comboBox->view()->setMinimumWidth(widest + 32);
    const int index = ctx.uart_app.com_list.indexOf(remembered);
    if (index >= 0) {
        ui.comboBox->setCurrentIndex(index);
        return;
    }
    // The port in use has gone (or nothing was selected): the link closes.
    lose_link(ctx);
}

void end_link(AppContext& ctx) {
    ctx.com_open_flag = 0;
    AppContext* c = &ctx;
    ctx.link->run_sync([c] {
        c->link->worker()->stop_engine();
        c->uart_app.close_comport();
    });
    ctx.ui_app.pushButton->setText(
        language_page::ui_text(QStringLiteral("打开串口"), ctx.ui_app.language_mode));
}

void lose_link(AppContext& ctx) {
    const bool was_open = ctx.com_open_flag == 1;
    end_link(ctx);
    if (!was_open)
        return;
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->link_lost();
}

void open_com(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    if (ui.pushButton->text() ==
        language_page::ui_text(QStringLiteral("打开串口"), ctx.ui_app.language_mode)) {
        ctx.uart_app.comport = ui.comboBox->currentText();
        const PortSettings s = settings_from(ctx.uart_app.comport, ui.comboBox_2->currentText(),
                                             ctx.comset.comboBox->currentText().toInt(),
                                             ctx.comset.comboBox_3->currentText(),
                                             ctx.comset.comboBox_2->currentText().toDouble());
        // Nothing from this stack frame goes to the link thread: an open that hangs in the
        // driver may finish after this handler has returned.
        AppContext* c = &ctx;
        const int ok = ctx.link
                           ->call<int>([c, s] {
                               const int opened = c->uart_app.open_comport(s);
                               if (opened) {
                                   c->uart_app.com_tx_sum = 0;
                                   c->uart_app.com_rx_sum = 0;
                                   // a previous worker, if any, has ended
                                   c->link->worker()->stop_engine();
                                   c->com_open_flag = 1;
                                   c->link->worker()->start_engine();
                               }
                               return opened;
                           })
                           .value_or(0);
        if (ok) {
            ctx.traffic_log.reflash_com_cnt(0, 0);
            ui.pushButton->setText(
                language_page::ui_text(QStringLiteral("关闭串口"), ctx.ui_app.language_mode));
        } else {
            ctx.com_open_flag = 0;
            ui.pushButton->setText(
                language_page::ui_text(QStringLiteral("打开串口"), ctx.ui_app.language_mode));
            ctx.w_dialog.com_dialog_show();
        }
        return;
    }

    // Close branch.
    end_link(ctx);
    const int current = ui.select_tab;
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->port_closed_by_user(tab == current);
}

void combobox_text_change(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    const PortSettings s =
        settings_from(ui.comboBox->currentText(), ui.comboBox_2->currentText(),
                      ctx.comset.com_data_bit, ctx.comset.com_parity, ctx.comset.com_stop_bit);
    // -1: the port was closed; 0: reopening failed; 1: reopened. Nothing if it hung.
    UartCom* uart = &ctx.uart_app;
    const int result = ctx.link
                           ->call<int>([uart, s] {
                               if (!uart->is_open())
                                   return -1;
                               uart->close_comport();
                               return uart->open_comport(s);
                           })
                           .value_or(0);
    const bool was_open = result != -1;
    const bool ok = result == 1;
    if (!was_open)
        return;  // the choice takes effect at the next open
    if (ok) {
        ui.pushButton->setText(
            language_page::ui_text(QStringLiteral("关闭串口"), ctx.ui_app.language_mode));
    } else {
        lose_link(ctx);
    }
}

// ---- pages ----

void tab_changed_fun(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    ui.select_tab = ui.tabWidget->currentIndex();
    // The new page sets the send-enable flag for itself.
    if (Page* page = ctx.current_page())
        page->activated();
    ctx.link->wake();
}

// ---- start-up ----

void ui_init(AppContext& ctx) {
    load_setting_inf(ctx);
    tab_changed_fun(ctx);
    com_refresh(ctx);
    ctx.comset.com_parameter_reflash();
    ctx.traffic_log.start_captures();
}

void make_connections(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    AppContext* c = &ctx;
    QObject::connect(&ctx.port_timer, &QTimer::timeout, &ui, [c] { com_refresh(*c); });
    QObject::connect(ui.comboBox, QOverload<int>::of(&QComboBox::activated), &ui,
                     [c] { combobox_text_change(*c); });
    QObject::connect(ui.comboBox_2, QOverload<int>::of(&QComboBox::activated), &ui,
                     [c] { combobox_text_change(*c); });
    QObject::connect(ui.pushButton, &QPushButton::clicked, &ui, [c] { open_com(*c); });
    QObject::connect(ui.pushButton_36, &QPushButton::clicked, &ui,
                     [c] { c->comset.Ui_comset_dialog_show(); });
    QObject::connect(ctx.w_dialog.pushButton, &QPushButton::clicked, &ctx.w_dialog,
                     &ComDialog::com_dialog_close);
    QObject::connect(ui.radioButton_5, &QRadioButton::toggled, &ui,
                     [c] { lan_select_Chinese(*c); });
    QObject::connect(ui.radioButton_6, &QRadioButton::toggled, &ui, [c] { lan_select_Enlish(*c); });
    QObject::connect(ui.tabWidget, &QTabWidget::currentChanged, &ui, [c] { tab_changed_fun(*c); });
    ctx.traffic_log.connect_capture_boxes();
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->make_connections();
    // The single-wire box is read by the link thread from its copy.
    ui.comboBox->setToolTip(ui.comboBox->currentText());
    QObject::connect(ui.comboBox, &QComboBox::currentTextChanged, ui.comboBox,
                     [box = ui.comboBox](const QString& name) { box->setToolTip(name); });
    ctx.single_wire = ui.checkBox->isChecked();
    QObject::connect(ui.checkBox, &QCheckBox::toggled, &ui, [c](bool on) { c->single_wire = on; });
}

void start_application(AppContext& ctx) {
    ui_init(ctx);
    make_connections(ctx);
    ctx.port_timer.start(ctx.env.port_refresh_ms);
}

int run_app(int argc, char** argv, const AppEnvironment& environment) {
    Q_INIT_RESOURCE(resource);
    QApplication main_app(argc, argv);
    // Chinese glyphs in their Simplified Chinese shapes where the font is installed.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
    QApplication::setFont(font);
    AppContext ctx(environment);
    start_application(ctx);
    ctx.ui_app.show();
    return main_app.exec();
}
