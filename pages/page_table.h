// The window's pages, one row each: the tab a page goes under, the text key of its tab title,
// where it stands when a found sensor is offered to the pages, and how it is built from the
// services it may use. A new page is its folder plus one row here; nothing else in the
// program names it.
#pragma once

#include <memory>
#include <vector>

class Page;
struct PageServices;

struct PageRow {
    int tab = 0;
    const char* title_key = "";
    // A sensor found by the search is offered to the pages in rising rank; the first page that
    // takes it is shown. A page that speaks more of a sensor comes first (the Modbus page
    // before the distance page's Modbus monitor).
    int found_sensor_rank = 0;
    std::unique_ptr<Page> (*make)(PageServices& services) = nullptr;
    // The page the program shows when it starts (until config.ini names another).
    bool shown_at_start = false;
};

namespace page_table {

// Every page, in tab order.
const std::vector<PageRow>& rows();
// The rows in the order in which a found sensor is offered to the pages.
std::vector<PageRow> by_found_sensor_rank();
// The tab of the page shown at start.
int start_tab();

}  // namespace page_table
