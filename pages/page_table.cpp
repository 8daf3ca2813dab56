/*
 * Lists the pages with their tabs, title keys and factories, so the window can be built from data.
 * The same table yields the order in which pages are offered a found sensor and the tab shown at
 * start.
 */
#include "pages/page_table.h"

#include <algorithm>

#include "pages/distance/distance_page.h"
#include "pages/modbus/modbus_page.h"
#include "pages/page_services.h"
#include "pages/parameters/parameter_page.h"
#include "pages/terminal/terminal_page.h"
#include "pages/upgrade/upgrade_page.h"
#include "pages/wave/wave_page.h"

namespace {

// One instantiation per page class gives the table plain function pointers of a single type.
template <class P>
std::unique_ptr<Page> make(PageServices& services) {
    return std::make_unique<P>(services);
}

}  // namespace

namespace page_table {

// Built on the first call and kept for the program's life, so the returned reference stays valid.
const std::vector<PageRow>& rows() {
    // tab, title key, found-sensor rank, make, shown at start
    static const std::vector<PageRow> table = {
        {0, "tab0标题", 2, &make<DistancePage>, false},
        {1, "tab1标题", 1, &make<ModbusPage>, false},
        {2, "tab2标题", 5, &make<ParameterPage>, false},
        {3, "tab3标题", 6, &make<TerminalPage>, false},
        {4, "tab4标题", 4, &make<UpgradePage>, true},
        {5, "tab5标题", 3, &make<WavePage>, false},
    };
    return table;
}

std::vector<PageRow> by_found_sensor_rank() {
    // Sorts a copy, leaving rows() in tab order. The present ranks give tabs 1, 0, 5, 4, 2, 3.
    std::vector<PageRow> ordered = rows();
    std::stable_sort(ordered.begin(), ordered.end(), [](const PageRow& a, const PageRow& b) {
        return a.found_sensor_rank < b.found_sensor_rank;
    });
    return ordered;
}

// The first marked row wins, at present tab 4; with none marked, the first row's tab is used.
int start_tab() {
    for (const PageRow& row : rows())
        if (row.shown_at_start)
            return row.tab;
    return rows().empty() ? 0 : rows().front().tab;
}

}  // namespace page_table
