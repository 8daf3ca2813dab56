#include "app/shell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QMetaObject>
#include <algorithm>
#include <functional>
#include <optional>

#include "app/app_context.h"
#include "app/language_switch.h"
#include "app/port_box.h"
#include "link/network_port_name.h"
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
    // A network port is being connected: the box stays as it is until that ends.
    if (!ui.portBox->isEnabled())
        return;
    const int changed = ctx.serial_link.refresh_port_list();
    const QString remembered = port_box::selected_name(*ui.portBox);
    if (!changed)
        return;
    port_box::fill(*ui.portBox, ctx.serial_link.port_names, port_box::addresses(*ui.portBox));
    if (port_box::selected_name(*ui.portBox) == remembered && !remembered.isEmpty())
        return;
    // The port in use has gone (or nothing was selected): the link closes.
    const bool chinese = ctx.main_window.language_mode == 0;
    lose_link(ctx, (chinese ? QStringLiteral("串口已从系统中移除：%1")
                            : QStringLiteral("the port is no longer on the system: %1"))
                       .arg(remembered));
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

void lose_link(AppContext& ctx, const QString& reason) {
    const bool was_open = ctx.link_open == 1;
    end_link(ctx);
    if (!was_open)
        return;
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->link_lost();
    if (!reason.isEmpty())
        if (Page* page = ctx.current_page())
            page->show_port_problem(reason);
}

namespace {

// What a port operation ended with: nothing when it had nothing to do (a reopen while the port
// is closed), else the open's result.
using PortOutcome = std::optional<PortOpenResult>;

// Runs `operation` in the link thread and hands its outcome to `done` in the GUI thread. A
// local port's operation is waited for, within the link's bound, as it always was. A network
// port's connection may take up to its connect time-out, so the window goes on meanwhile with
// the port controls disabled, and `done` runs when the operation has ended. Nothing from the
// caller's stack frame goes to the link thread: an operation that hangs may finish after it
// has returned.
void run_port_operation(AppContext& ctx, const QString& name,
                        std::function<PortOutcome()> operation,
                        std::function<void(const PortOutcome&)> done) {
    if (!network_port::is_network_name(name)) {
        done(ctx.link->call<PortOutcome>(std::move(operation))
                 .value_or(PortOpenResult::failed(PortOpenResult::Failure::TimedOut, name,
                                                  QString::number(ctx.link->bound_ms()))));
        return;
    }
    MainWindow& ui = ctx.main_window;
    for (QWidget* w : {static_cast<QWidget*>(ui.portBox), static_cast<QWidget*>(ui.baudRateBox),
                       static_cast<QWidget*>(ui.openPortButton)})
        w->setEnabled(false);
    // The window outlives the link thread (which is joined first at exit), so the answer
    // always has somewhere to go; an answer still queued when the window goes is dropped.
    MainWindow* window = &ui;
    LinkWorker* worker = ctx.link->worker();
    QMetaObject::invokeMethod(
        worker,
        [operation, done, window, worker] {
            const PortOutcome outcome = operation();
            worker->rearm();
            QMetaObject::invokeMethod(
                window,
                [done, window, outcome] {
                    for (QWidget* w : {static_cast<QWidget*>(window->portBox),
                                       static_cast<QWidget*>(window->baudRateBox),
                                       static_cast<QWidget*>(window->openPortButton)})
                        w->setEnabled(true);
                    done(outcome);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace

void toggle_port(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    if (ui.openPortButton->text() ==
        texts::text_for(QStringLiteral("打开串口"), ctx.main_window.language_mode)) {
        ctx.serial_link.port_name = port_box::selected_name(*ui.portBox);
        const PortSettings s =
            settings_from(ctx.serial_link.port_name, ui.baudRateBox->currentText(),
                          ctx.serial_settings.dataBitsBox->currentText().toInt(),
                          ctx.serial_settings.parityBox->currentText(),
                          ctx.serial_settings.stopBitsBox->currentText().toDouble());
        AppContext* c = &ctx;
        const auto open = [c, s]() -> PortOutcome {
            const PortOpenResult opened = c->serial_link.open(s);
            if (opened.ok()) {
                c->serial_link.tx_count = 0;
                c->serial_link.rx_count = 0;
                // a previous worker, if any, has ended
                c->link->worker()->stop_engine();
                c->link_open = 1;
                c->link->worker()->start_engine();
            }
            return opened;
        };
        const auto opened = [c, name = s.name](const PortOutcome& result) {
            MainWindow& w = c->main_window;
            if (result && result->ok()) {
                c->traffic_log.show_counters(0, 0);
                w.openPortButton->setText(
                    texts::text_for(QStringLiteral("关闭串口"), w.language_mode));
                if (network_port::is_network_name(name)) {
                    port_box::fill(*w.portBox, c->serial_link.port_names,
                                   port_box::remember(port_box::addresses(*w.portBox), name));
                    port_box::select(*w.portBox, name);
                }
            } else {
                c->link_open = 0;
                w.openPortButton->setText(
                    texts::text_for(QStringLiteral("打开串口"), w.language_mode));
                const QString reason =
                    result ? port_open_text(*result, w.language_mode) : QString();
                if (Page* page = c->current_page())
                    page->show_port_problem(reason);
                c->port_warning.show_cannot_open(reason);
            }
        };
        run_port_operation(ctx, s.name, open, opened);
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
    const PortSettings s = settings_from(
        port_box::selected_name(*ui.portBox), ui.baudRateBox->currentText(),
        ctx.serial_settings.data_bits, ctx.serial_settings.parity, ctx.serial_settings.stop_bits);
    SerialLink* uart = &ctx.serial_link;
    const auto reopen = [uart, s]() -> PortOutcome {
        if (!uart->is_open())
            return std::nullopt;
        uart->close_port();
        return uart->open(s);
    };
    AppContext* c = &ctx;
    const auto reopened = [c](const PortOutcome& result) {
        if (!result)
            return;  // the port was closed: the choice takes effect at the next open
        if (result->ok()) {
            c->main_window.openPortButton->setText(
                texts::text_for(QStringLiteral("关闭串口"), c->main_window.language_mode));
        } else {
            lose_link(*c, port_open_text(*result, c->main_window.language_mode));
        }
    };
    run_port_operation(ctx, s.name, reopen, reopened);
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
    // The port by its whole name: the box shows a short form of each.
    if (!port_box::select(*ui.portBox, row.port))
        port_box::fill(*ui.portBox, QStringList(ctx.serial_link.port_names) << row.port,
                       port_box::addresses(*ui.portBox));
    port_box::select(*ui.portBox, row.port);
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
    ui.portBox->setToolTip(port_box::selected_name(*ui.portBox));
    QObject::connect(ui.portBox, &QComboBox::currentTextChanged, ui.portBox,
                     [box = ui.portBox] { box->setToolTip(port_box::selected_name(*box)); });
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
