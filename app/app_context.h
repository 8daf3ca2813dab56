// The one context that owns every single instance of the program, declared in the order of
// start-up so that they are constructed in that order and destroyed in reverse. There are no
// process-wide globals: a test can build a complete application, use it and throw it away.
//
// The pages are built from the page table, each with the services it may use; the context
// names none of them.
#pragma once

#include <QTimer>
#include <memory>
#include <vector>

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
#include "link/shared_value.h"
#include "pages/language.h"
#include "pages/page.h"
#include "pages/page_services.h"
#include "search/search_dialog.h"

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

    // The page on screen, kept by the page-change handler; the link thread reads it whole
    // (whose frames it sends and logs).
    SharedValue<int> current_tab{0};
    // The window's language (GUI thread only: texts are made there).
    Language language = Language::Chinese;

    // The single instances, in the order of start-up.
    MainWindow main_window;
    PortWarningDialog port_warning;
    // Periodic sending on the current page is enabled (1).
    NotifyingFlag send_enabled{0};
    SerialLink serial_link;
    LinkTimes link_times;
    LinkHandOff link_hand_off;
    SerialSettingsDialog serial_settings;
    // The port is open: set in the link thread by an open, cleared by every close.
    SharedValue<bool> link_open{false};

    // The top bar's "单线通讯" box, as the link thread reads it.
    SharedValue<bool> single_wire{false};

    // The port-list timer, started after restore_start_up_state.
    QTimer port_timer;
    TrafficLogView traffic_log;

    // The engine and its thread. The destructor stops and joins the link thread before
    // anything it uses is destroyed.
    std::unique_ptr<AppEngineHost> engine_host;
    std::unique_ptr<EngineCore> engine;
    std::unique_ptr<LinkThread> link;

    // What the pages may use, and the pages built from the page table with it, once the link
    // exists (they send through it), registered by tab.
    std::unique_ptr<PageServices> page_services;
    std::vector<std::unique_ptr<Page>> page_objects;
    // The sensor search, and the client the engine serves instead of the page while it runs
    // (link thread only).
    std::unique_ptr<SearchDialog> search_dialog;
    LinkClient* search_client = nullptr;

    Page* current_page() const { return pages.at(current_tab.get()); }
    Language current_language() const { return language; }
    void console(const QString& line) const { env.console(line); }
    double now() const { return env.clock(); }

    // The page of type P (for tests and benchmarks); nullptr when there is none.
    template <class P>
    P* page() const {
        for (const std::unique_ptr<Page>& p : page_objects)
            if (auto* typed = dynamic_cast<P*>(p.get()))
                return typed;
        return nullptr;
    }
};
