#include "app/app_context.h"

#include "app/debug_main.h"
#include "app/language_page.h"

// The engine's view of the pages: which page is current, its cycle and gap, and where its
// commands and replies go.
class AppEngineHooks : public EngineHooks {
  public:
    explicit AppEngineHooks(AppContext& ctx) : ctx_(ctx) {}

    int current_page() const override { return ctx_.ui_app.select_tab; }
    bool send_enabled() const override { return ctx_.rx_data_app.CMD_Send_Falg.load() == 1; }

    double cycle_seconds(int page, double previous) const override {
        switch (page) {
            case 0:
                return ctx_.tab0set.sendcmd_cycle;
            case 1:
                return ctx_.modbus_period_ms / 1000.0;
            case 2:
                return ctx_.rx_data_app.frequency_flag ? 1.0 : 0.1;
            case 3:
                return ctx_.timed_send_ms / 1000.0;
            case 4:
                return ctx_.Download_Thread.engine_cycle(previous);
            case 5:
                return 1.0;
            default:
                return previous;
        }
    }

    double gap_seconds(int page) const override {
        if (page == 4)
            return ctx_.Download_Thread.pack_type == 0 ? 0.1 : 0.01;
        if (page == 5)
            return 0.15;
        return 0.01;
    }

    void send_command() override { ctx_.rx_data_app.cmd_send_process(); }

    void counters_changed(int rx_sum, int tx_sum) override {
        emit ctx_.app_singal.singal_com_tr_cnt(rx_sum, tx_sum);
    }

    void log_reply(double time, const QByteArray& reply) override {
        const int page = current_page();
        if (page == 0 || page == 1 || page == 3)
            emit ctx_.app_singal.singal_comrx(time, reply.size(), reply, QStringLiteral("RX"));
    }

    void dispatch_reply(const QByteArray& reply) override {
        ctx_.rx_data_app.rev_data_analysis(reply, reply.size());
    }

    void console(const QString& line) override { ctx_.console(line); }

  private:
    AppContext& ctx_;
};

AppContext::AppContext(const AppEnvironment& environment)
    : env(environment.with_defaults()),
      w_dialog(ui_app),
      rx_data_app(*this),
      uart_app(
          SysTick_app,
          UartHooks{[this] { return ui_app.select_tab.load(); },
                    [this] { return single_wire.load(); },
                    [this](double t, const QByteArray& bytes) {
                        emit app_singal.singal_comrx(t, bytes.size(), bytes, QStringLiteral("TX"));
                    },
                    [this](const QString& line) { console(line); }, env.clock, env.list_ports}),
      tab0set(*this),
      modbus_app(*this),
      mb_list(*this),
      app_singal(*this),
      Download_Thread(*this),
      comset(ui_app),
      file_app(*this) {
    engine_hooks = std::make_unique<AppEngineHooks>(*this);
    engine = std::make_unique<EngineCore>(SysTick_app, uart_app, *engine_hooks, env.clock);
    link = std::make_unique<LinkThread>(uart_app, *engine, env.backend_factory, env.clock);
    // Anything that turns periodic sending on or off moves the engine's next deadline.
    rx_data_app.CMD_Send_Falg.set_on_change([this] { link->wake(); });
    port_timer.setInterval(env.port_refresh_ms);
    ui_app.on_close = [this] { save_setting_inf(*this); };
    QObject::connect(
        link->worker(), &LinkWorker::port_failed, &ui_app,
        [this](const QString& why) {
            console(QStringLiteral("串口异常"));
            if (!why.isEmpty())
                console(why);
            end_link(*this);
        },
        Qt::QueuedConnection);
}

AppContext::~AppContext() {
    port_timer.stop();
    com_open_flag = 0;
    link.reset();  // stops the engine, closes the port and joins the link thread
    rx_data_app.CMD_Send_Falg.set_on_change(nullptr);
}
