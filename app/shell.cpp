#include "app/shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <algorithm>

#include "app/app_context.h"
#include "app/language_switch.h"
#include "link/traffic_log.h"
#include "pages/texts.h"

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

void refresh_ports(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    const int changed = ctx.serial_link.refresh_port_list();
    const QString remembered = ui.portBox->currentText();
    if (!changed)
        return;
    ui.portBox->clear();
    ui.portBox->addItems(ctx.serial_link.port_names);
    // The box itself is narrow; its list shows whole device names.
    int widest = 0;
    for (const QString& name : ctx.serial_link.port_names)
        widest = std::max(widest, ui.portBox->fontMetrics().horizontalAdvance(name));
    ui.portBox->view()->setMinimumWidth(widest + 32);
    const int index = ctx.serial_link.port_names.indexOf(remembered);
    if (index >= 0) {
        ui.portBox->setCurrentIndex(index);
        return;
    }
    // The port in use has gone (or nothing was selected): the link closes.
    lose_link(ctx);
}

void end_link(AppContext& ctx) {
    ctx.link_open = 0;
    AppContext* c = &ctx;
    ctx.link->run_sync([c] {
        c->link->worker()->stop_engine();
        c->serial_link.close_port();
    });
    ctx.main_window.openPortButton->setText(
        texts::text_for(QStringLiteral("打开串口"), ctx.main_window.language_mode));
}

void lose_link(AppContext& ctx) {
    const bool was_open = ctx.link_open == 1;
    end_link(ctx);
    if (!was_open)
        return;
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->link_lost();
}

void toggle_port(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    if (ui.openPortButton->text() ==
        texts::text_for(QStringLiteral("打开串口"), ctx.main_window.language_mode)) {
        ctx.serial_link.port_name = ui.portBox->currentText();
        const PortSettings s =
            settings_from(ctx.serial_link.port_name, ui.baudRateBox->currentText(),
                          ctx.serial_settings.dataBitsBox->currentText().toInt(),
                          ctx.serial_settings.parityBox->currentText(),
                          ctx.serial_settings.stopBitsBox->currentText().toDouble());
        // Nothing from this stack frame goes to the link thread: an open that hangs in the
        // driver may finish after this handler has returned.
        AppContext* c = &ctx;
        const int ok = ctx.link
                           ->call<int>([c, s] {
                               const int opened = c->serial_link.open_port(s);
                               if (opened) {
                                   c->serial_link.tx_count = 0;
                                   c->serial_link.rx_count = 0;
                                   // a previous worker, if any, has ended
                                   c->link->worker()->stop_engine();
                                   c->link_open = 1;
                                   c->link->worker()->start_engine();
                               }
                               return opened;
                           })
                           .value_or(0);
        if (ok) {
            ctx.traffic_log.show_counters(0, 0);
            ui.openPortButton->setText(
                texts::text_for(QStringLiteral("关闭串口"), ctx.main_window.language_mode));
        } else {
            ctx.link_open = 0;
            ui.openPortButton->setText(
                texts::text_for(QStringLiteral("打开串口"), ctx.main_window.language_mode));
            ctx.port_warning.show_cannot_open();
        }
        return;
    }

    // Close branch.
    end_link(ctx);
    const int current = ui.current_tab;
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->port_closed_by_user(tab == current);
}

void reopen_port(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    const PortSettings s = settings_from(ui.portBox->currentText(), ui.baudRateBox->currentText(),
                                         ctx.serial_settings.data_bits, ctx.serial_settings.parity,
                                         ctx.serial_settings.stop_bits);
    // -1: the port was closed; 0: reopening failed; 1: reopened. Nothing if it hung.
    SerialLink* uart = &ctx.serial_link;
    const int result = ctx.link
                           ->call<int>([uart, s] {
                               if (!uart->is_open())
                                   return -1;
                               uart->close_port();
                               return uart->open_port(s);
                           })
                           .value_or(0);
    const bool was_open = result != -1;
    const bool ok = result == 1;
    if (!was_open)
        return;  // the choice takes effect at the next open
    if (ok) {
        ui.openPortButton->setText(
            texts::text_for(QStringLiteral("关闭串口"), ctx.main_window.language_mode));
    } else {
        lose_link(ctx);
    }
}

void use_search_row(AppContext& ctx, const SearchRow& row) {
    MainWindow& ui = ctx.main_window;
    auto choose = [](QComboBox* box, const QString& text) {
        int index = box->findText(text);
        if (index < 0) {
            box->addItem(text);
            index = box->count() - 1;
        }
        box->setCurrentIndex(index);
    };
    choose(ui.portBox, row.port);
    choose(ui.baudRateBox, QString::number(row.baud));
    if (ctx.link_open == 1)
        reopen_port(ctx);

    const QString protocol = row.protocol();
    int tab = -1;
    if (protocol == QLatin1String("modbus") && row.modbus_address > 0) {
        ctx.modbus_page->use_address(row.modbus_address);
        tab = 1;
    } else if (const std::optional<int> mode = distance_protocols::mode_named(protocol)) {
        const int address = row.qxv_address >= 0 && protocol == QLatin1String("qxv")
                                ? row.qxv_address
                                : row.modbus_address;
        ctx.distance_page->protocol_dialog().use_protocol(*mode, address);
        tab = 0;
    } else if (row.has(SearchAnswer::Information)) {
        tab = 5;
    } else if (row.has(SearchAnswer::Bootloader)) {
        tab = 4;
    }
    if (tab >= 0)
        ui.pageTabs->setCurrentIndex(tab);
}

// ---- pages ----

void on_page_changed(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    ui.current_tab = ui.pageTabs->currentIndex();
    // The new page sets the send-enable flag for itself.
    if (Page* page = ctx.current_page())
        page->activated();
    ctx.link->wake();
}

// ---- start-up ----

void restore_start_up_state(AppContext& ctx) {
    load_settings(ctx);
    on_page_changed(ctx);
    refresh_ports(ctx);
    ctx.serial_settings.apply_serial_settings();
    ctx.traffic_log.start_captures();
}

void make_connections(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    AppContext* c = &ctx;
    QObject::connect(&ctx.port_timer, &QTimer::timeout, &ui, [c] { refresh_ports(*c); });
    QObject::connect(ui.findSensorButton, &QPushButton::clicked, &ui,
                     [c] { c->search_dialog->open_search(); });
    QObject::connect(ui.portBox, QOverload<int>::of(&QComboBox::activated), &ui,
                     [c] { reopen_port(*c); });
    QObject::connect(ui.baudRateBox, QOverload<int>::of(&QComboBox::activated), &ui,
                     [c] { reopen_port(*c); });
    QObject::connect(ui.openPortButton, &QPushButton::clicked, &ui, [c] { toggle_port(*c); });
    QObject::connect(ui.moreSettingsButton, &QPushButton::clicked, &ui,
                     [c] { c->serial_settings.show_centred(); });
    QObject::connect(ctx.port_warning.warningOkButton, &QPushButton::clicked, &ctx.port_warning,
                     &PortWarningDialog::close_warning);
    QObject::connect(ui.chineseRadio, &QRadioButton::toggled, &ui, [c] { select_chinese(*c); });
    QObject::connect(ui.englishRadio, &QRadioButton::toggled, &ui, [c] { select_english(*c); });
    QObject::connect(ui.pageTabs, &QTabWidget::currentChanged, &ui, [c] { on_page_changed(*c); });
    ctx.traffic_log.connect_capture_boxes();
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->make_connections();
    // The single-wire box is read by the link thread from its copy.
    ui.portBox->setToolTip(ui.portBox->currentText());
    QObject::connect(ui.portBox, &QComboBox::currentTextChanged, ui.portBox,
                     [box = ui.portBox](const QString& name) { box->setToolTip(name); });
    ctx.single_wire = ui.singleWireBox->isChecked();
    QObject::connect(ui.singleWireBox, &QCheckBox::toggled, &ui,
                     [c](bool on) { c->single_wire = on; });
}

void start_application(AppContext& ctx) {
    restore_start_up_state(ctx);
    make_connections(ctx);
    ctx.port_timer.start(ctx.env.port_refresh_ms);
}

int run_app(int argc, char** argv, const AppEnvironment& environment) {
    settle_time_zone();
    Q_INIT_RESOURCE(resource);
    QApplication main_app(argc, argv);
    // Chinese glyphs in their Simplified Chinese shapes where the font is installed.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
    QApplication::setFont(font);
    AppContext ctx(environment);
    start_application(ctx);
    ctx.main_window.show();
    return main_app.exec();
}
