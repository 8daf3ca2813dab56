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
#include "link/serial_settings.h"
#include "link/traffic_log.h"
#include "pages/page_table.h"
#include "pages/texts.h"
#include "search/search_machine.h"

namespace {

// The port chosen in the top bar at its speed, with the serial-settings dialog's framing.
PortSettings chosen_port(AppContext& ctx, const QString& name) {
    return serial_settings::port_settings(name, ctx.main_window.speed_box().currentText().toInt(),
                                          ctx.serial_settings.settings());
}

}  // namespace

// ---- the port list and the open button ----

void refresh_ports(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    // A network port is being connected: the box stays as it is until that ends.
    if (!ui.port_controls_enabled())
        return;
    QComboBox& box = ui.port_box();
    const int changed = ctx.serial_link.refresh_port_list();
    const QString remembered = port_box::selected_name(box);
    if (!changed)
        return;
    port_box::fill(box, ctx.serial_link.ports, port_box::addresses(box));
    if (port_box::selected_name(box) == remembered && !remembered.isEmpty())
        return;
    // The port in use has gone (or nothing was selected): the link closes.
    const bool chinese = ctx.current_language() == Language::Chinese;
    lose_link(ctx, (chinese ? QStringLiteral("串口已从系统中移除：%1")
                            : QStringLiteral("the port is no longer on the system: %1"))
                       .arg(remembered));
}

void end_link(AppContext& ctx) {
    ctx.link_open.set(false);
    AppContext* c = &ctx;
    ctx.link->run_sync([c] {
        c->link->worker()->stop_engine();
        c->serial_link.close_port();
    });
    ctx.main_window.show_port_state(false);
}

void lose_link(AppContext& ctx, const QString& reason) {
    const bool was_open = ctx.link_open.get();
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
    ui.set_port_controls_enabled(false);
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
                    window->set_port_controls_enabled(true);
                    done(outcome);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace

void toggle_port(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    // The button opens a closed port and closes an open one.
    if (!ctx.link_open.get()) {
        ctx.serial_link.port_name = port_box::selected_name(ui.port_box());
        const PortSettings s = chosen_port(ctx, ctx.serial_link.port_name);
        AppContext* c = &ctx;
        const auto open = [c, s]() -> PortOutcome {
            const PortOpenResult opened = c->serial_link.open(s);
            if (opened.ok()) {
                c->serial_link.tx_count = 0;
                c->serial_link.rx_count = 0;
                // a previous worker, if any, has ended
                c->link->worker()->stop_engine();
                c->link_open.set(true);
                c->link->worker()->start_engine();
            }
            return opened;
        };
        const auto opened = [c, name = s.name](const PortOutcome& result) {
            MainWindow& w = c->main_window;
            if (result && result->ok()) {
                c->traffic_log.show_counters(0, 0);
                w.show_port_state(true);
                if (network_port::is_network_name(name)) {
                    QComboBox& box = w.port_box();
                    port_box::fill(box, c->serial_link.ports,
                                   port_box::remember(port_box::addresses(box), name));
                    port_box::select(box, name);
                }
            } else {
                c->link_open.set(false);
                w.show_port_state(false);
                const QString reason =
                    result ? port_open_text(*result, language_number(c->language)) : QString();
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
    const int current = ctx.current_tab.get();
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->port_closed_by_user(tab == current);
}

void reopen_port(AppContext& ctx) {
    const PortSettings s = chosen_port(ctx, port_box::selected_name(ctx.main_window.port_box()));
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
        if (result->ok())
            c->main_window.show_port_state(true);
        else
            lose_link(*c, port_open_text(*result, language_number(c->language)));
    };
    run_port_operation(ctx, s.name, reopen, reopened);
}

void use_search_row(AppContext& ctx, const SearchRow& row) {
    MainWindow& ui = ctx.main_window;
    // The port by its whole name: the box shows a short form of each.
    QComboBox& ports = ui.port_box();
    if (!port_box::select(ports, row.port))
        port_box::fill(ports, ctx.serial_link.ports + port_list::named({row.port}),
                       port_box::addresses(ports));
    port_box::select(ports, row.port);
    // A row at the server's speed (a raw TCP port) names no speed: the box keeps its own.
    QComboBox& speeds = ui.speed_box();
    if (row.baud > 0) {
        const QString speed = QString::number(row.baud);
        int index = speeds.findText(speed);
        if (index < 0) {
            speeds.addItem(speed);
            index = speeds.count() - 1;
        }
        speeds.setCurrentIndex(index);
    }
    if (ctx.link_open.get())
        reopen_port(ctx);

    // The first page that speaks the sensor's protocol takes it and comes on screen.
    FoundSensor sensor;
    sensor.protocol = row.protocol();
    sensor.modbus_address = row.modbus_address;
    sensor.qxv_address = row.qxv_address;
    sensor.answers_information = row.has(SearchAnswer::Information);
    sensor.answers_bootloader = row.has(SearchAnswer::Bootloader);
    for (const PageRow& offered : page_table::by_found_sensor_rank()) {
        Page* page = ctx.pages.at(offered.tab);
        if (page && page->use_sensor(sensor)) {
            ui.page_tabs().setCurrentIndex(offered.tab);
            return;
        }
    }
}

// ---- pages ----

void on_page_changed(AppContext& ctx) {
    ctx.current_tab.set(ctx.main_window.page_tabs().currentIndex());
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
    ctx.traffic_log.start_captures();
}

void make_connections(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    AppContext* c = &ctx;
    QObject::connect(&ctx.port_timer, &QTimer::timeout, &ui, [c] { refresh_ports(*c); });
    QObject::connect(&ui, &MainWindow::findSensorClicked, &ui,
                     [c] { c->search_dialog->open_search(); });
    QObject::connect(&ui, &MainWindow::portChosen, &ui, [c] { reopen_port(*c); });
    QObject::connect(&ui, &MainWindow::speedChosen, &ui, [c] { reopen_port(*c); });
    QObject::connect(&ui, &MainWindow::openPortClicked, &ui, [c] { toggle_port(*c); });
    QObject::connect(&ui, &MainWindow::moreSettingsClicked, &ui,
                     [c] { c->serial_settings.show_centred(); });
    QObject::connect(&ui, &MainWindow::languageChosen, &ui,
                     [c](Language language) { choose_language(*c, language); });
    QObject::connect(&ui, &MainWindow::pageChanged, &ui, [c] { on_page_changed(*c); });
    ctx.traffic_log.connect_capture_boxes();
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->make_connections();
    QComboBox* box = &ui.port_box();
    box->setToolTip(port_box::selected_tooltip(*box));
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [box] { box->setToolTip(port_box::selected_tooltip(*box)); });
    // The single-wire box is read by the link thread from its copy.
    ctx.single_wire.set(ui.single_wire());
    QObject::connect(&ui, &MainWindow::singleWireToggled, &ui,
                     [c](bool on) { c->single_wire.set(on); });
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
