/*
 * Hands the link thread's send turns and replies to the page of the selected tab, and sends Modbus
 * requests through the UART. The tab is read afresh on each call, so a switch applies from the
 * next one; a tab without a page is ignored.
 */
#include "protocols/com_rev_data.h"

#include "link/page.h"
#include "link/uart_com.h"
#include "protocols/frames.h"

ComRevData::ComRevData(const PageRegistry& pages, const std::atomic<int>& select_tab, UartCom& uart)
    : pages_(pages), select_tab_(select_tab), uart_(uart) {}

void ComRevData::cmd_send_process() {
    if (Page* page = pages_.at(select_tab_.load()))
        page->cmd_step();
}

void ComRevData::rev_data_analysis(const QByteArray& buf, int len) {
    Page* page = pages_.at(select_tab_.load());
    if (!page)
        return;
    // A negative length, or one not below the buffer's size, passes the whole buffer.
    page->reply_step(len >= 0 && len < buf.size() ? buf.left(len) : buf);
}

void ComRevData::modbus_send_cmd(int slave, int function, int reg) {
    // The casts keep only the low bits: slave 0x1FF goes out as 0xFF.
    uart_.send_data(frames::modbus_read_request(static_cast<std::uint8_t>(slave),
                                                static_cast<std::uint8_t>(function),
                                                static_cast<std::uint16_t>(reg)));
}

void ComRevData::modbus_06_cmd(int slave, int function, int reg, long long value) {
    uart_.send_data(frames::modbus_write_request(static_cast<std::uint8_t>(slave),
                                                 static_cast<std::uint8_t>(function),
                                                 static_cast<std::uint16_t>(reg), value));
}
