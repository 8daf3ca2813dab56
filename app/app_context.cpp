#include "app/app_context.h"

#include "app/port_box.h"
#include "app/shell.h"

// What the engine serves: the page of the current tab, as a link client; and where its
// results go: the counters and the traffic log (for a page that logs its traffic).
class AppEngineHost : public EngineHost {
  public:
    explicit AppEngineHost(AppContext& ctx) : ctx_(ctx) {}

    LinkClient* client() const override {
        return ctx_.search_client ? ctx_.search_client : ctx_.current_page();
    }
    bool send_enabled() const override {
        return ctx_.search_client || ctx_.send_enabled.load() == 1;
    }
    void send(const QByteArray& bytes) override { ctx_.serial_link.send_data(bytes); }

    void counters_changed(int rx_sum, int tx_sum) override {
        ctx_.link_hand_off.post_counters(rx_sum, tx_sum);
    }

    void log_reply(double time, const QByteArray& reply) override {
        const int page = ctx_.main_window.current_tab;
        const Page* p = ctx_.pages.at(page);
        if (p && p->logs_traffic())
            ctx_.link_hand_off.post_entry(time, reply, QStringLiteral("RX"), page);
    }

    void console(const QString& line) override { ctx_.console(line); }

  private:
    AppContext& ctx_;
};

namespace {

// A selection by the program: it does not reopen the port (only the user's choice in the box
// does). A speed the box lacks is added, so that it always shows the true speed.
void show_speed(QComboBox& box, const QString& speed) {
    int index = box.findText(speed);
    if (index < 0) {
        box.addItem(speed);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

}  // namespace

AppContext::AppContext(const AppEnvironment& environment)
    : env(environment.with_defaults()),
      port_warning(main_window),
      serial_link(link_times, SerialLinkHooks{[this] { return main_window.current_tab.load(); },
                                              [this](int page) {
                                                  const Page* p = pages.at(page);
                                                  return p && p->logs_traffic();
                                              },
                                              [this] { return single_wire.load(); },
                                              [this](int page, double t, const QByteArray& bytes) {
                                                  link_hand_off.post_entry(
                                                      t, bytes, QStringLiteral("TX"), page);
                                              },
                                              [this](const QString& line) { console(line); },
                                              env.clock, env.list_ports}),
      register_write_dialog(main_window, main_window.language_mode),
      model_editor(main_window,
                   [this](const QString& text) {
                       port_warning.warningLabel->setText(text);
                       port_warning.move_center();
                       port_warning.exec();
                   }),
      serial_settings(main_window),
      traffic_log(main_window, pages, link_hand_off, env.console) {
    engine_host = std::make_unique<AppEngineHost>(*this);
    engine = std::make_unique<EngineCore>(link_times, serial_link, *engine_host, env.clock);
    link = std::make_unique<LinkThread>(
        serial_link, *engine, env.backend_factory, env.clock,
        [this](const QString& line) { console(line); }, env.link_bound_ms);

    const auto wake_link = [this] {
        if (link)
            link->wake();
    };
    distance_page = std::make_unique<DistancePage>(DistancePage::Parts{
        main_window, send_enabled, link_hand_off, env.console, wake_link, env.clock});
    modbus_page = std::make_unique<ModbusPage>(
        ModbusPage::Parts{main_window.language_mode, send_enabled, *link, register_write_dialog,
                          model_editor, [this](const QString& line) { console(line); }});
    parameter_page = std::make_unique<ParameterPage>(
        send_enabled, serial_link, *link, link_open, main_window.language_mode,
        [this](const QString& line) { console(line); }, env.frequency_cycle_seconds);
    terminal_page =
        std::make_unique<TerminalPage>(main_window.current_tab, send_enabled, serial_link, *link,
                                       [this](const QString& line) { console(line); });
    upgrade_page = std::make_unique<UpgradePage>(UpgradePage::Parts{
        upgrade, firmware_image, send_enabled, serial_link, *link, link_times,
        main_window.language_mode, [this] { return main_window.baudRateBox->currentText(); },
        [this] {
            PortSettings framing;
            framing.data_bits = serial_settings.data_bits;
            framing.parity = serial_settings.parity;
            framing.stop_bits = serial_settings.stop_bits;
            return framing;
        },
        env.clock, env.console});
    // The speed the upgrade moved the port to, shown in the top bar's box.
    QObject::connect(upgrade_page.get(), &UpgradePage::speedChanged, &main_window,
                     [this](const QString& speed) { show_speed(*main_window.baudRateBox, speed); });
    wave_page =
        std::make_unique<WavePage>(send_enabled, main_window.language_mode, env.wave_cycle_seconds);
    pages.add(0, *distance_page);
    pages.add(1, *modbus_page);
    pages.add(2, *parameter_page);
    pages.add(TerminalPage::kTab, *terminal_page);
    pages.add(4, *upgrade_page);
    pages.add(5, *wave_page);
    // Each page goes under its tab, in front of the hidden seventh; the program opens on the
    // firmware upgrade page.
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = pages.at(tab))
            if (QWidget* content = page->widget())
                main_window.pageTabs->insertTab(tab, content, QString());
    main_window.pageTabs->setCurrentIndex(4);

    search_dialog = std::make_unique<SearchDialog>(SearchDialog::Parts{
        main_window, *link, serial_link, main_window.language_mode,
        [this] { return port_box::names(*main_window.portBox); },
        [this] {
            QStringList speeds;
            for (int i = 0; i < main_window.baudRateBox->count(); ++i)
                speeds << main_window.baudRateBox->itemText(i);
            return speeds;
        },
        [this] {
            PortSettings s;
            s.name = link_open == 1 ? serial_link.port_name
                                    : port_box::selected_name(*main_window.portBox);
            s.baud = main_window.baudRateBox->currentText().toInt();
            s.data_bits = serial_settings.data_bits;
            s.parity = serial_settings.parity;
            s.stop_bits = serial_settings.stop_bits;
            return s;
        },
        [this] { return link_open == 1; },
        [this](LinkClient* client, bool run) {
            search_client = client;
            if (run && !link->worker()->engine_running())
                link->worker()->start_engine();
            else if (!run)
                link->worker()->stop_engine();
            link->wake();
        },
        [this](const SearchRow& row) { use_search_row(*this, row); }});

    traffic_log.connect_hand_off();
    // Anything that turns periodic sending on or off moves the engine's next deadline.
    send_enabled.set_on_change([this] { link->wake(); });
    port_timer.setInterval(env.port_refresh_ms);
    main_window.on_close = [this] { save_settings(*this); };
    QObject::connect(
        link->worker(), &LinkWorker::port_failed, &main_window,
        [this](const QString& why) {
            console(QStringLiteral("串口异常"));
            if (!why.isEmpty())
                console(why);
            const QString what =
                why.isEmpty()
                    ? QString()
                    : QStringLiteral(": ") + network_reason_text(why, main_window.language_mode);
            lose_link(*this, (main_window.language_mode == 0 ? QStringLiteral("串口异常")
                                                             : QStringLiteral("port error")) +
                                 what);
        },
        Qt::QueuedConnection);
}

AppContext::~AppContext() {
    port_timer.stop();
    link_open = 0;
    // Stops the engine, closes the port and joins the link thread, each within its bound.
    if (!link->shut_down())
        env.hung_link_exit();
    link.reset();
    // What the link handed over last still reaches the capture files.
    link_hand_off.deliver_entries_at_exit();
    send_enabled.set_on_change(nullptr);
}
