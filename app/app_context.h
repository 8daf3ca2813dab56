// The one context that owns every single instance of the program, declared in the order of
// start-up so that they are constructed in that order and destroyed in reverse. There are no
// process-wide globals: a test can build a complete application, use it and throw it away.
#pragma once

#include <QTimer>
#include <atomic>
#include <memory>

#include "app/app_environment.h"
#include "app/main_window.h"
#include "app/port_warning_dialog.h"
#include "app/serial_settings_dialog.h"
#include "app/traffic_log_view.h"
#include "link/engine_core.h"
#include "link/link_hand_off.h"
#include "link/link_thread.h"
#include "link/link_times.h"
#include "link/notifying_flag.h"
#include "link/serial_link.h"
#include "pages/distance/distance_page.h"
#include "pages/modbus/modbus_page.h"
#include "pages/modbus/model_box.h"
#include "pages/modbus/model_editor_dialog.h"
#include "pages/modbus/register_write_dialog.h"
#include "pages/page.h"
#include "pages/parameters/parameter_page.h"
#include "search/search_dialog.h"
#include "pages/terminal/terminal_page.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_page.h"
#include "pages/upgrade/upgrade_record.h"
#include "pages/wave/wave_page.h"

class AppEngineHost;

class AppContext {
  public:
    explicit AppContext(const AppEnvironment& environment = AppEnvironment());
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    const AppEnvironment env;
    // The pages by tab index; filled before the link thread can run a pass.
    PageRegistry pages;

    // The single instances, in the order of start-up.
    MainWindow main_window;
    PortWarningDialog port_warning;
    // 1: periodic sending on the current page is enabled.
    NotifyingFlag send_enabled{0};
    SerialLink serial_link;
    LinkTimes link_times;
    RegisterWriteDialog register_write_dialog;
    ModelEditorDialog model_editor;
    LinkHandOff link_hand_off;
    FirmwareImage firmware_image;
    UpgradeRecord upgrade;
    SerialSettingsDialog serial_settings;
    std::atomic<int> link_open{0};

    // Copies of controls that the link thread reads.
    std::atomic<bool> single_wire{false};  // the top bar's "单线通讯" box

    // The port-list timer, started after restore_start_up_state.
    QTimer port_timer;
    TrafficLogView traffic_log;

    // The engine and its thread. The destructor stops and joins the link thread before
    // anything it uses is destroyed.
    std::unique_ptr<AppEngineHost> engine_host;
    std::unique_ptr<EngineCore> engine;
    std::unique_ptr<LinkThread> link;

    // The pages, built once the link exists (they send through it) and registered by tab.
    std::unique_ptr<DistancePage> distance_page;
    std::unique_ptr<ModbusPage> modbus_page;
    std::unique_ptr<ParameterPage> parameter_page;
    std::unique_ptr<TerminalPage> terminal_page;
    std::unique_ptr<UpgradePage> upgrade_page;
    std::unique_ptr<WavePage> wave_page;
    // The sensor search, and the client the engine serves instead of the page while it runs
    // (link thread only).
    std::unique_ptr<SearchDialog> search_dialog;
    LinkClient* search_client = nullptr;

    Page* current_page() const { return pages.at(main_window.current_tab); }
    void console(const QString& line) const { env.console(line); }
    double now() const { return env.clock(); }
};
