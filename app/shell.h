// Start-up, the connection table and the free handlers of the main module.
#pragma once

#include "app/app_environment.h"
#include "pages/language.h"

class AppContext;

// The handlers keep the names the rest of the program uses for them.
void refresh_ports(AppContext& ctx);
void toggle_port(AppContext& ctx);
void reopen_port(AppContext& ctx);
// The sensor search's "use": the row's port and speed in the top bar (the open port follows
// them), its protocol and address in the page that speaks it, and that page on screen.
struct SearchRow;
void use_search_row(AppContext& ctx, const SearchRow& row);
void on_page_changed(AppContext& ctx);
void save_settings(AppContext& ctx);
void load_settings(AppContext& ctx);
// Writes every text of the window, its dialogs and its pages in `language`.
void apply_language(AppContext& ctx, Language language);

// Closes the link the way the close button does when the port went away (refresh, failed
// reopen, device error): port closed, worker ended, caption "打开串口".
void end_link(AppContext& ctx);
// The same when the port went away without the user closing it: every page hears of it, and
// the current page shows `reason` (already in the current language).
void lose_link(AppContext& ctx, const QString& reason = QString());

// The start-up that follows the creation of the objects: restore_start_up_state applies the
// settings, then every handler is connected (so restoring the settings runs none of them), then the
// port-list timer starts. Does not show the window; tests call this on a fresh context.
void restore_start_up_state(AppContext& ctx);
void make_connections(AppContext& ctx);
void start_application(AppContext& ctx);

// The whole program: registers the icon resource, creates the application object and the
// context, starts up, shows the window and runs the event loop.
int run_app(int argc, char** argv, const AppEnvironment& environment);
