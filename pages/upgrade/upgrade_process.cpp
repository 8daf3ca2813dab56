#include "pages/upgrade/upgrade_process.h"

#include <algorithm>

#include "frames/frames.h"
#include "frames/firmware_image.h"
#include "pages/upgrade/upgrade_record.h"
#include "frames/upgrade_frames.h"

namespace uf = upgrade_frames;

namespace {

UpgradeAction act(UpgradeAction::Kind kind, int value = 0) {
    UpgradeAction a;
    a.kind = kind;
    a.value = value;
    return a;
}

UpgradeAction console_line(const QString& text) {
    UpgradeAction a = act(UpgradeAction::Console);
    a.text = text;
    return a;
}

// Upgrade speed by slider position: code and speed.
constexpr int kSliderCode[3] = {1, 6, 8};

}  // namespace

UpgradeProcess::UpgradeProcess(UpdataPro& record, DownloadFile& packets)
    : up_(record), files_(packets) {}

void UpgradeProcess::show_status(UpgradeActions& out) const {
    UpgradeAction a = act(UpgradeAction::ShowStatus, up_.downloadTip_sta);
    a.value2 = up_.check_ver_sta;
    out.push_back(a);
}

void UpgradeProcess::return_to_users_speed(UpgradeActions& out) {
    // However the run ended, the bootloader is abandoned with it (a new run starts with a new
    // handshake at the speed the box shows), while the rest of the program and the user expect
    // the connection speed they chose.
    up_.download_speed_flag = 0;
    if (up_.baud_change_flag == 1) {
        up_.baud_change_flag = 0;
        out.push_back(act(UpgradeAction::Return, up_.default_baud_set2));
    }
}

bool UpgradeProcess::address_valid(const QString& text, int* address) {
    bool ok = false;
    const QString t = text.trimmed();
    // Decimal digits only: no sign, no "0x", no blanks inside.
    const bool digits =
        !t.isEmpty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
    const int value = digits ? t.toInt(&ok, 10) : -1;
    if (!ok || value < 0 || value > 255)
        return false;
    if (address)
        *address = value;
    return true;
}

void UpgradeProcess::get_ui_parameter(const UpgradePageValues& page) {
    if (page.slider_enabled) {
        const int position = std::clamp(page.slider, 0, 2);
        up_.baud_rate_val = kSliderCode[position];
        up_.baud_rate_val2 = uf::baud_for_code(kSliderCode[position]);
    }
    const int p = page.packet_size;
    // A speed box that holds no number cannot divide by zero: it counts as 9600.
    const int b = page.connection_baud > 0 ? page.connection_baud : 9600;
    up_.download_timeout = std::max(0.5, 20.0 * (p + 15) / b);
    up_.handshake_timeout = b < 9600 ? 0.5 : 0.2;
    up_.check_ver_timeout = 0.2;
    up_.ajust_baud_timeout = 0.2;
}

UpgradeActions UpgradeProcess::button_clicked_process(const UpgradePageValues& page) {
    UpgradeActions out;
    get_ui_parameter(page);
    int address = 0;
    if (!address_valid(page.address_text, &address)) {
        up_.downloadTip_sta = kBadAddress;
        return out;
    }
    up_.slave_adr = address;
    up_.onepackage_len = page.packet_size;
    up_.error_sta = 0;
    // Whether a speed change follows the handshake is decided afresh at each start.
    up_.download_speed_flag = 0;

    const int bc = page.connection_baud;
    const int bu = uf::baud_for_code(up_.baud_rate_val);
    if (page.speed_ticked) {
        if (up_.baud_change_flag == 1) {
            // The port still runs at a speed an earlier upgrade set; the speed to return to
            // stays the one remembered then.
            if (bc != bu)
                up_.download_speed_flag = 1;
        } else {
            up_.default_baud_set2 = bc;
            up_.default_baud_set = uf::first_code_of(bc);
            if (bc < bu)
                up_.download_speed_flag = 1;
        }
    }
    if (page.path.isEmpty()) {
        up_.downloadTip_sta = 7;
        return out;
    }
    if (!page.port_open) {
        up_.downloadTip_sta = 9;
        return out;
    }
    // The whole image is cut now; a retry or resume only picks a stored packet.
    const int count = files_.openfile(page.path, up_.onepackage_len, up_.slave_adr);
    if (files_.read_failed)
        out.push_back(console_line(QStringLiteral("___异常___")));
    if (count == 0) {
        // Announcing 0 packets would only run a handshake the bootloader must refuse.
        up_.downloadTip_sta = 8;
        return out;
    }
    path_ = page.path;
    down_load_updat(page.resume_ticked);
    out.push_back(act(UpgradeAction::Progress, 0));
    up_.updat_success_flag = 0;
    up_.downloadTip_sta = 5;
    up_.downlod_timeout_cnt = 0;
    out.push_back(act(UpgradeAction::SendingOn));
    return out;
}

void UpgradeProcess::down_load_updat(bool resume_ticked) {
    up_.all_pack_num = files_.packet_data.size();
    up_.pack_type = 1;
    up_.max_timeout = 100;
    up_.send_signal_cnt = 0;
    // Another content, packet size or address makes other packets, so another image.
    const bool new_image = files_.packet_data != files_.save_filedata;
    if (new_image)
        files_.save_filedata = files_.packet_data;
    up_.carry_on_flag = resume_ticked && !new_image ? 1 : 0;
}

UpgradeActions UpgradeProcess::stop_button() {
    UpgradeActions out;
    up_.downloadTip_sta = 4;
    out.push_back(act(UpgradeAction::SendingOff));
    return_to_users_speed(out);
    return out;
}

UpgradeActions UpgradeProcess::start_query(const UpgradePageValues& page) {
    UpgradeActions out;
    if (!page.port_open) {
        up_.check_ver_sta = 1;
        return out;
    }
    get_ui_parameter(page);
    int address = 0;
    if (!address_valid(page.address_text, &address)) {
        up_.check_ver_sta = kQueryBadAddress;
        return out;
    }
    up_.slave_adr = address;
    up_.pack_type = 0;
    up_.max_timeout = 100;
    up_.check_ver_sta = 2;
    up_.downlod_timeout_cnt = 0;
    out.push_back(act(UpgradeAction::SendingOn));
    return out;
}

UpgradeActions UpgradeProcess::stop_query() {
    UpgradeActions out;
    up_.check_ver_sta = 4;
    out.push_back(act(UpgradeAction::SendingOff));
    return out;
}

UpgradeActions UpgradeProcess::port_closed_by_user() {
    UpgradeActions out;
    if (up_.downloadTip_sta == 1) {
        up_.downloadTip_sta = 4;
        out.push_back(act(UpgradeAction::SendingOff));
        return_to_users_speed(out);  // the port is closed: the box shows the speed to open at
        show_status(out);
    }
    if (up_.check_ver_sta == 2) {
        up_.check_ver_sta = 4;
        out.push_back(act(UpgradeAction::SendingOff));
        show_status(out);
    }
    return out;
}

UpgradeActions UpgradeProcess::link_lost() {
    UpgradeActions out;
    const bool upgrading = upgrading_status(up_.downloadTip_sta);
    const bool querying = up_.check_ver_sta == 2;
    if (upgrading)
        up_.downloadTip_sta = 4;
    if (querying)
        up_.check_ver_sta = 4;
    if (upgrading || querying)
        out.push_back(act(UpgradeAction::SendingOff));
    if (up_.baud_change_flag == 1) {
        // The line is gone; the next open uses the speed the user had before the upgrade.
        up_.baud_change_flag = 0;
        out.push_back(act(UpgradeAction::ShowSpeed, up_.default_baud_set2));
    }
    if (upgrading || querying)
        show_status(out);
    return out;
}

QByteArray UpgradeProcess::callback(UpgradeActions& out) {
    switch (up_.pack_type.load()) {
        case 0:
            return uf::check_sw_verson(up_.slave_adr);
        case 1:
            return uf::send_download_handshake(path_, up_.slave_adr, up_.onepackage_len,
                                               up_.all_pack_num, up_.carry_on_flag);
        case 2: {
            if (up_.updat_success_flag == 1)
                return {};
            up_.downloadTip_sta = 1;
            out.push_back(console_line(QStringLiteral("发送第%1包").arg(up_.send_signal_cnt + 1)));
            return uf::send_pack(files_.packet_data, up_.all_pack_num, up_.send_signal_cnt);
        }
        case 5: {
            // The last packet's speed step returns to the remembered speed: right after the
            // handshake that is the case exactly for a one-packet image.
            const bool back = up_.send_signal_cnt == up_.all_pack_num - 1;
            const int code = back ? up_.default_baud_set.load() : up_.baud_rate_val.load();
            const int speed = back ? up_.default_baud_set2.load() : up_.baud_rate_val2.load();
            up_.downloadTip_sta = back ? 12 : 10;
            if (up_.baud_mode == 0) {
                up_.baud_mode = 1;
                return uf::send_set_baud_rate(code, up_.slave_adr);
            }
            up_.baud_mode = 0;
            up_.ajust_baud_timeout = 0.4;
            return uf::send_set_baud_rate2(speed / 100, up_.slave_adr);
        }
        default:
            return {};
    }
}

int UpgradeProcess::time_out_process() {
    const int attempts = ++up_.downlod_timeout_cnt;
    if (attempts < up_.max_timeout)
        return 0;
    switch (up_.pack_type.load()) {
        case 1:
            up_.downloadTip_sta = 6;
            break;
        case 2:
            up_.downloadTip_sta = 3;
            break;
        case 0:
            up_.check_ver_sta = 3;
            break;
        case 5:
            if (up_.send_signal_cnt == up_.all_pack_num - 1) {
                up_.downloadTip_sta = 15;
            } else {
                up_.downloadTip_sta = 14;
                up_.downlod_timeout_cnt = 0;
            }
            break;
        default:
            break;
    }
    return 1;
}

UpgradeActions UpgradeProcess::cycle() {
    UpgradeActions out;
    const int step = up_.pack_type;
    const QByteArray frame = callback(out);
    if (!frame.isEmpty()) {
        UpgradeAction send = act(UpgradeAction::Send);
        send.bytes = frame;
        out.push_back(send);
    }
    if (time_out_process() != 1)
        return out;
    show_status(out);
    if (step == 2)
        out.push_back(act(UpgradeAction::Elapsed));
    if (step == 5 && up_.downloadTip_sta == 14) {
        // The speed change failed: the transfer goes on at the connection speed.
        up_.pack_type = 2;
        return out;
    }
    out.push_back(act(UpgradeAction::SendingOff));
    if (step != 0)
        return_to_users_speed(out);  // the upgrade failed
    return out;
}

UpgradeProcess::Processed UpgradeProcess::data_process(const QByteArray& buffer) {
    Processed result;
    const uf::Reply r = uf::read_reply(buffer);
    if (r.command < 0)
        return result;
    result.valid = true;
    switch (r.command) {
        case uf::kData | 0x80: {  // send_data_package
            if (r.status < 0)
                break;
            const int count = up_.all_pack_num;
            if (r.status == 5 && (r.packet_number < 1 || r.packet_number > count))
                break;  // names no packet of this image: unusable
            up_.error_sta = r.status;
            if (r.status == 0) {
                if (count == 0)
                    break;  // no packets: nothing can have been taken
                up_.downlod_timeout_cnt = 0;
                if (up_.send_signal_cnt < count - 1) {
                    ++up_.send_signal_cnt;
                    up_.updat_success_flag = 0;
                } else if (r.packet_number == count) {
                    up_.updat_success_flag = 1;
                    up_.downloadTip_sta = 2;
                    result.succeeded = true;
                }
            } else if (r.status == 5) {
                up_.downlod_timeout_cnt = 0;
                up_.send_signal_cnt = r.packet_number - 1;
            }
            break;
        }
        case uf::kHandshake | 0x80:  // whandshake_pack
            if (r.status < 0)
                break;
            up_.error_sta = r.status;
            if (r.status == 0) {
                if (up_.download_speed_flag == 1) {
                    up_.pack_type = 5;
                    up_.baud_mode = 0;
                } else {
                    up_.pack_type = 2;
                }
                up_.max_timeout = 10;
                up_.downlod_timeout_cnt = 0;
            }
            break;
        case uf::kVersion | 0x80:  // check_swverson_pack
            up_.set_sw_ver(frames::escaped_byte_text(r.version));
            up_.check_ver_sta = 5;
            break;
        case uf::kSpeedByCode | 0x80:
        case uf::kSpeedByValue | 0x80:  // set_baud_rate_pack
            // An answer that names no speed, or comes after the run has ended (a stop while the
            // request was on its way), moves nothing.
            if (r.new_baud <= 0 || !upgrading_status(up_.downloadTip_sta))
                break;
            if (up_.send_signal_cnt == up_.all_pack_num - 1) {
                up_.baud_change_flag = 0;
                up_.downloadTip_sta = 13;
            } else {
                up_.baud_change_flag = 1;
                up_.downloadTip_sta = 11;
            }
            up_.pack_type = 2;
            up_.max_timeout = 10;
            up_.downlod_timeout_cnt = 0;
            result.new_baud = r.new_baud;
            break;
        default:
            break;
    }
    return result;
}

int UpgradeProcess::progress() const {
    const int count = up_.all_pack_num;
    if (count <= 0)
        return 0;
    return static_cast<int>(100LL * up_.send_signal_cnt / count);
}

UpgradeActions UpgradeProcess::reply(const QByteArray& buffer) {
    UpgradeActions out;
    const Processed p = data_process(buffer);
    if (!p.valid)
        return out;
    out.push_back(act(UpgradeAction::SendNow));
    if (p.new_baud > 0)
        out.push_back(act(UpgradeAction::Reopen, p.new_baud));
    show_status(out);
    const int step = up_.pack_type;
    if (step == 2) {
        if (p.succeeded) {
            out.push_back(act(UpgradeAction::SendingOff));
            out.push_back(act(UpgradeAction::Elapsed));
            out.push_back(act(UpgradeAction::Progress, 100));
            return_to_users_speed(out);
        } else if (up_.updat_success_flag == 0 && up_.all_pack_num > 0) {
            out.push_back(act(UpgradeAction::Progress, progress()));
        }
    } else if (step == 0) {
        out.push_back(act(UpgradeAction::SendingOff));
    }
    return out;
}
