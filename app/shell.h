// Start-up, the connection table and the free handlers of the main module.
#pragma once

#include "app/app_environment.h"

class AppContext;

// The handlers keep the names the rest of the program uses for them.
void com_refresh(AppContext& ctx);
void open_com(AppContext& ctx);
void combobox_text_change(AppContext& ctx);
void tab_changed_fun(AppContext& ctx);
void save_setting_inf(AppContext& ctx);
void load_setting_inf(AppContext& ctx);
void set_language(AppContext& ctx, int language, int kind);

// Closes the link the way the close button does when the port went away (refresh, failed
// reopen, device error): port closed, worker ended, caption "打开串口".
void end_link(AppContext& ctx);
// The same when the port went away without the user closing it: every page hears of it.
void lose_link(AppContext& ctx);

// The start-up that follows the creation of the objects: ui_init applies the settings, then
// every handler is connected (so restoring the settings runs none of them), then the port-list
// timer starts. Does not show the window; tests call this on a fresh context.
void ui_init(AppContext& ctx);
void make_connections(AppContext& ctx);
void start_application(AppContext& ctx);

// The whole program: registers the icon resource, creates the application object and the
// context, starts up, shows the window and runs the event loop.
int run_app(int argc, char** argv, const AppEnvironment& environment);
