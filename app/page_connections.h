// Each page makes the rows of the connection table that belong to it; make_connections
// calls these after ui_init, in table order.
#pragma once

class AppContext;

void connect_distance_page(AppContext& ctx);  // page 0 and the protocol dialog
