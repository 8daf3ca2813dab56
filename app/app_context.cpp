#include "app/app_context.h"

#include "app/shell.h"
#include "pages/wave/wave_plot.h"

// The engine's view of the pages: it asks the current page for its cycle, gap, command and
// reply steps and whether its traffic is logged.
class AppEngineHooks : public EngineHooks {
  public:
    explicit AppEngineHooks(AppContext& ctx) : ctx_(ctx) {}

    int current_page() const override { return ctx_.ui_app.select_tab; }
    bool send_enabled() const override { return ctx_.send_enabled.load() == 1; }

    double cycle_seconds(int page, double previous) const override {
        const Page* p = ctx_.pages.at(page);
        return p ? p->cycle_seconds(previous) : previous;
    }

    double gap_seconds(int page) const override {
        const Page* p = ctx_.pages.at(page);
        return p ? p->gap_seconds() : 0.01;
    }

    void send_command() override {
        if (Page* page = ctx_.current_page())
            page->cmd_step();
    }

    void counters_changed(int rx_sum, int tx_sum) override {
        emit ctx_.app_singal.singal_com_tr_cnt(rx_sum, tx_sum);
    }

    void log_reply(double time, const QByteArray& reply) override {
        const int page = current_page();
        const Page* p = ctx_.pages.at(page);
        if (p && p->logs_traffic())
            emit ctx_.app_singal.singal_comrx(time, reply.size(), reply, QStringLiteral("RX"),
                                              page);
    }

    void dispatch_reply(const QByteArray& reply) override {
        if (Page* page = ctx_.current_page())
            page->reply_step(reply);
    }

    void console(const QString& line) override { ctx_.console(line); }

  private:
    AppContext& ctx_;
};

AppContext::AppContext(const AppEnvironment& environment)
    : env(environment.with_defaults()),
      w_dialog(ui_app),
      uart_app(SysTick_app, UartHooks{[this] { return ui_app.select_tab.load(); },
                                      [this](int page) {
                                          const Page* p = pages.at(page);
                                          return p && p->logs_traffic();
                                      },
                                      [this] { return single_wire.load(); },
                                      [this](int page, double t, const QByteArray& bytes) {
                                          emit app_singal.singal_comrx(t, bytes.size(), bytes,
                                                                       QStringLiteral("TX"), page);
                                      },
                                      [this](const QString& line) { console(line); }, env.clock,
                                      env.list_ports}),
      tab0set(ui_app, send_enabled, env.console,
              [this] {
                  if (link)
                      link->wake();
              }),
      modbus_app(ui_app, ui_app.language_mode),
      mb_list(ui_app, w_dialog),
      comset(ui_app),
      file_app(*ui_app.comboBox_3, ui_app.language_mode),
      traffic_log(ui_app, pages, app_singal, env.console) {
    engine_hooks = std::make_unique<AppEngineHooks>(*this);
    engine = std::make_unique<EngineCore>(SysTick_app, uart_app, *engine_hooks, env.clock);
    link = std::make_unique<LinkThread>(
        uart_app, *engine, env.backend_factory, env.clock,
        [this](const QString& line) { console(line); }, env.link_bound_ms);

    distance_page =
        std::make_unique<DistancePage>(ui_app, tab0set, uart_app, app_singal);
    modbus_page = std::make_unique<ModbusPage>(ModbusPage::Parts{
        ui_app, send_enabled, uart_app, SysTick_app, app_singal, *link, file_app,
        modbus_app, mb_list, [this](const QString& line) { console(line); }});
    parameter_page = std::make_unique<ParameterPage>(
        ui_app, send_enabled, uart_app, app_singal, *link, com_open_flag,
        [this](const QString& line) { console(line); });
    serial_page =
        std::make_unique<SerialAssistantPage>(ui_app, send_enabled, uart_app, app_singal, *link,
                                              [this](const QString& line) { console(line); });
    upgrade_page = std::make_unique<UpgradePage>(
        ui_app, Download_Thread, dlfile_app, send_enabled, uart_app, app_singal, *link,
        SysTick_app, comset, env.clock, env.console);
    wave_page = std::make_unique<WavePage>(ui_app, *ui_app.fig, send_enabled, uart_app,
                                           app_singal);
    pages.add(0, *distance_page);
    pages.add(1, *modbus_page);
    pages.add(2, *parameter_page);
    pages.add(3, *serial_page);
    pages.add(4, *upgrade_page);
    pages.add(5, *wave_page);
    // Each page goes under its tab, in front of the hidden seventh; the program opens on the
    // firmware upgrade page.
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = pages.at(tab))
            if (QWidget* content = page->widget())
                ui_app.tabWidget->insertTab(tab, content, QString());
    ui_app.tabWidget->setCurrentIndex(4);

    traffic_log.connect_bridge();
    // Anything that turns periodic sending on or off moves the engine's next deadline.
    send_enabled.set_on_change([this] { link->wake(); });
    port_timer.setInterval(env.port_refresh_ms);
    ui_app.on_close = [this] { save_setting_inf(*this); };
    QObject::connect(
        link->worker(), &LinkWorker::port_failed, &ui_app,
        [this](const QString& why) {
            console(QStringLiteral("串口异常"));
            if (!why.isEmpty())
                console(why);
            lose_link(*this);
        },
        Qt::QueuedConnection);
}

AppContext::~AppContext() {
    port_timer.stop();
    com_open_flag = 0;
    // Stops the engine, closes the port and joins the link thread, each within its bound.
    if (!link->shut_down())
        env.hung_link_exit();
    link.reset();
    send_enabled.set_on_change(nullptr);
}
