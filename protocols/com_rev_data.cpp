#include "protocols/com_rev_data.h"

#include "app/app_context.h"
#include "protocols/frames.h"
#include "upgrade/updata_pro.h"
#include "wave/wave_darw.h"

ComRevData::ComRevData(AppContext& ctx) : ctx_(ctx) {}

void ComRevData::cmd_send_process() {
    switch (ctx_.ui_app.select_tab.load()) {
        case 0:
            distance_cmd_step();
            break;
        case 1:
            modbus_cmd_step();
            break;
        case 2:
            parameter_cmd_step();
            break;
        case 3:
            uart_ana_send();
            break;
        case 4:
            ctx_.Download_Thread.engine_cmd_step();
            break;
        case 5:
            ctx_.ui_app.fig->engine_cmd_step();
            break;
        default:
            break;
    }
}

void ComRevData::rev_data_analysis(const QByteArray& buf, int len) {
    switch (ctx_.ui_app.select_tab.load()) {
        case 0:
            distance_reply_step(buf, len);
            break;
        case 1:
            modbus_analysis(buf, len);
            break;
        case 2:
            parameter_reply_step(buf, len);
            break;
        case 3:
            get_same_stop(buf, len);
            break;
        case 4:
            ctx_.Download_Thread.engine_reply_step(buf, len);
            break;
        case 5:
            ctx_.ui_app.fig->engine_reply_step(buf, len);
            break;
        default:
            break;
    }
}

void ComRevData::modbus_send_cmd(int slave, int function, int reg) {
    ctx_.uart_app.send_data(frames::modbus_read_request(static_cast<std::uint8_t>(slave),
                                                        static_cast<std::uint8_t>(function),
                                                        static_cast<std::uint16_t>(reg)));
}

void ComRevData::modbus_06_cmd(int slave, int function, int reg, long long value) {
    ctx_.uart_app.send_data(frames::modbus_write_request(static_cast<std::uint8_t>(slave),
                                                         static_cast<std::uint8_t>(function),
                                                         static_cast<std::uint16_t>(reg), value));
}
