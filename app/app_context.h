// The one context that owns every single instance of the program, declared in the order of
// start-up so that they are constructed in that order and destroyed in reverse. There are no
// process-wide globals: a test can build a complete application, use it and throw it away.
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>

#include "app/app_environment.h"
#include "app/com_dialog.h"
#include "app/com_settings.h"
#include "app/main_ui.h"
#include "link/engine_core.h"
#include "link/link_thread.h"
#include "link/singal_box.h"
#include "link/sys_tick.h"
#include "link/uart_com.h"
#include "protocols/com_rev_data.h"
#include "protocols/file_process.h"
#include "protocols/mb_list.h"
#include "protocols/modbus_dialog.h"
#include "protocols/tab0set_mode.h"
#include "upgrade/download_file.h"
#include "upgrade/updata_pro.h"

class AppEngineHooks;

class AppContext {
  public:
    explicit AppContext(const AppEnvironment& environment = AppEnvironment());
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const AppEnvironment env;

    // The single instances, in the order of start-up.
    MainUi ui_app;
    ComDialog w_dialog;
    ComRevData rx_data_app;
    UartCom uart_app;
    SysTick SysTick_app;
    Tab0setMode tab0set;
    ModbusDialog modbus_app;
    MbList mb_list;
    SingalBox app_singal;
    DownloadFile dlfile_app;
    UpdataPro Download_Thread;
    com_settings comset;
    std::atomic<int> com_open_flag{0};
    FileProcess file_app;

    // Copies of controls that the link thread reads.
    std::atomic<bool> single_wire{false};    // the top bar's "单线通讯" box
    std::atomic<int> modbus_period_ms{500};  // page 1 period (lineEdit_2)
    std::atomic<int> timed_send_ms{100};     // page 3 timed-send period (lineEdit_4)

    // The port-list timer, started after ui_init.
    QTimer port_timer;

    // The engine and its thread come last, so they are torn down first: the link thread is
    // stopped and joined before anything it uses is destroyed.
    std::unique_ptr<AppEngineHooks> engine_hooks;
    std::unique_ptr<EngineCore> engine;
    std::unique_ptr<LinkThread> link;

    void console(const QString& line) const { env.console(line); }
    double now() const { return env.clock(); }
};
