#include "app/app_context.h"

#include <QComboBox>
#include <QTabWidget>

#include "app/port_box.h"
#include "app/shell.h"
#include "pages/page_table.h"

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
        const int page = ctx_.current_tab.get();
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
      serial_link(link_times, SerialLinkHooks{[this] { return current_tab.get(); },
                                              [this](int page) {
                                                  const Page* p = pages.at(page);
                                                  return p && p->logs_traffic();
                                              },
                                              [this] { return single_wire.get(); },
                                              [this](int page, double t, const QByteArray& bytes) {
                                                  link_hand_off.post_entry(
                                                      t, bytes, QStringLiteral("TX"), page);
                                              },
                                              [this](const QString& line) { console(line); },
                                              env.clock, env.list_ports}),
      serial_settings(main_window),
      traffic_log(main_window, language, pages, link_hand_off, env.console) {
    engine_host = std::make_unique<AppEngineHost>(*this);
    engine = std::make_unique<EngineCore>(link_times, serial_link, *engine_host, env.clock);
    link = std::make_unique<LinkThread>(
        serial_link, *engine, env.backend_factory, env.clock,
        [this](const QString& line) { console(line); }, env.link_bound_ms);

    page_services = std::unique_ptr<PageServices>(new PageServices{
        main_window,
        send_enabled,
        serial_link,
        *link,
        link_times,
        link_hand_off,
        language,
        [this] { return link_open.get(); },
        [this](const Page& page) { return current_page() == &page; },
        env.clock,
        env.console,
        [this](const QString& text) { port_warning.show_message(text); },
        [this] { return main_window.speed_box().currentText(); },
        [this](const QString& speed) { show_speed(main_window.speed_box(), speed); },
        [this] { return serial_settings.settings(); },
        env.frequency_cycle_seconds,
        env.wave_cycle_seconds,
    });
    // Each page goes under its tab, in front of the hidden seventh.
    for (const PageRow& row : page_table::rows()) {
        page_objects.push_back(row.make(*page_services));
        Page& page = *page_objects.back();
        pages.add(row.tab, page);
        if (QWidget* content = page.widget())
            main_window.page_tabs().insertTab(row.tab, content, QString());
    }
    main_window.page_tabs().setCurrentIndex(page_table::start_tab());

    search_dialog = std::make_unique<SearchDialog>(SearchDialog::Parts{
        main_window, *link, serial_link, language,
        [this] { return port_box::names(main_window.port_box()); },
        [this] {
            QStringList speeds;
            for (int i = 0; i < main_window.speed_box().count(); ++i)
                speeds << main_window.speed_box().itemText(i);
            return speeds;
        },
        [this] {
            return serial_settings::port_settings(
                link_open.get() ? serial_link.port_name
                                : port_box::selected_name(main_window.port_box()),
                main_window.speed_box().currentText().toInt(), serial_settings.settings());
        },
        [this] { return link_open.get(); },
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
                    : QStringLiteral(": ") + network_reason_text(why, language_number(language));
            lose_link(*this, (language == Language::Chinese ? QStringLiteral("串口异常")
                                                            : QStringLiteral("port error")) +
                                 what);
        },
        Qt::QueuedConnection);
}

AppContext::~AppContext() {
    port_timer.stop();
    link_open.set(false);
    // Stops the engine, closes the port and joins the link thread, each within its bound.
    if (!link->shut_down())
        env.hung_link_exit();
    link.reset();
    // What the link handed over last still reaches the capture files.
    link_hand_off.deliver_entries_at_exit();
    send_enabled.set_on_change(nullptr);
    // The search first, then the pages from the last tab to the first.
    search_dialog.reset();
    while (!page_objects.empty())
        page_objects.pop_back();
}
