#include "pages/upgrade/upgrade_process.h"

#include <algorithm>

#include "frames/frames.h"
#include "frames/upgrade_frames.h"
#include "pages/texts.h"
#include "pages/upgrade/firmware_image.h"
#include "pages/upgrade/upgrade_record.h"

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

// The transfer speeds and the codes the speed frame names them by.
constexpr int kTransferCode[3] = {1, 6, 8};
constexpr int kTransferSpeeds[3] = {9600, 57600, 115200};

// The position in the list of the fastest listed speed `requested` reaches; below the list,
// the slowest.
int transfer_position(int requested) {
    int position = 0;
    for (int i = 0; i < 3; ++i)
        if (requested >= kTransferSpeeds[i])
            position = i;
    return position;
}

QString say(int language, const char* chinese, const char* english) {
    return QString::fromUtf8(language == 0 ? chinese : english);
}

}  // namespace

QString upgrade_status_line(const UpgradeStatus& shown, const QString& address_typed,
                            int language) {
    const DownloadStatus status = shown.download;
    if (status == DownloadStatus::TooManyPackets)
        return texts::text_for(QStringLiteral("包数过多"), language);
    if (status == DownloadStatus::BadAddress)
        return texts::text_for(QStringLiteral("下载地址"), language) + QStringLiteral(" 0-255：") +
               address_typed;
    if (status == DownloadStatus::Probing)
        return say(language, "正在其他速率寻找传感器......",
                   "Looking for the sensor at other speeds......");
    if (status == DownloadStatus::LineSpeedFixed)
        return say(language,
                   "原始TCP端口（tcp://）不能改变线路速率：请取消“调速”，或改用 rfc2217://",
                   "a raw TCP port (tcp://) cannot change the line's speed: untick the speed "
                   "change, or use rfc2217://");
    if (status == DownloadStatus::LastAnswerLost)
        return say(language, "传输已结束，最后一包的应答丢失（传感器已在 %1 波特率应答）",
                   "Transfer ended; the answer to the last packet was lost (the sensor "
                   "answers at %1 baud again)")
            .arg(shown.answered_baud);
    QString line = texts::download_status_text(status_number(status), language);
    if (status == DownloadStatus::Failed || status == DownloadStatus::HandshakeFailed) {
        const int error_status = shown.error_status;
        QString why;
        if (error_status > 0)
            why = texts::has_handshake_error(error_status)
                      ? texts::handshake_error_text(error_status, language)
                      : texts::handshake_error_text(255, language);
        else
            why = texts::text_for(QStringLiteral("传感器没有响应"), language);
        line += QStringLiteral("   ") + texts::text_for(QStringLiteral("状态码"), language) +
                QString::number(error_status, 16).toUpper() + QStringLiteral("  ") + why;
    }
    if (status == DownloadStatus::Handshaking || status == DownloadStatus::SpeedChanged ||
        status == DownloadStatus::Downloading) {
        const ResumeCheck check = shown.resume_check;
        if (check == ResumeCheck::Differs)
            line += say(language, "  （续存：上次发往此串口的是另一个固件，从第1包开始）",
                        "  (resume: another image was sent to this port last; starting from "
                        "the first packet)");
        else if (check == ResumeCheck::Unknown)
            line += say(language, "  （续存：不知此串口上次收到的固件，从第1包开始）",
                        "  (resume: nothing is known of what this port took last; starting "
                        "from the first packet)");
    }
    if (shown.line_refused_baud > 0 && status != DownloadStatus::None)
        line += say(language, "  （端口不接受 %1 波特率，以 %2 波特率升级）",
                    "  (the port refused %1 baud; upgrading at %2 baud)")
                    .arg(shown.line_refused_baud)
                    .arg(shown.user_baud);
    const int stranded = shown.stranded_baud;
    const bool ended_elsewhere =
        status == DownloadStatus::Failed || status == DownloadStatus::Stopped ||
        status == DownloadStatus::HandshakeFailed || status == DownloadStatus::SpeedChangeFailed ||
        status == DownloadStatus::SpeedReturnFailed;
    if (stranded > 0 && ended_elsewhere)
        line += say(language, "  传感器可能在 %1 波特率等待",
                    "  the sensor may be listening at %1 baud")
                    .arg(stranded);
    return line;
}

QString version_line(const UpgradeStatus& shown, int language) {
    const int at = shown.answered_baud;
    if (at <= 0 || at == shown.user_baud)
        return shown.version;
    return shown.version + say(language, "（在 %1 波特率应答）", " (answered at %1 baud)").arg(at);
}

UpgradeProcess::UpgradeProcess(UpgradeRecord& record, FirmwareImage& image)
    : record_(record), image_(image) {}

void UpgradeProcess::show_status(UpgradeActions& out) const {
    UpgradeAction a = act(UpgradeAction::ShowStatus);
    a.download = record_.download_status;
    a.query = record_.query_status;
    out.push_back(a);
}

void UpgradeProcess::return_to_users_speed(UpgradeActions& out) {
    // However the run ended, the bootloader is abandoned with it (a new run starts with a new
    // handshake at the speed the box shows), while the rest of the program and the user expect
    // the connection speed they chose.
    record_.speed_change_pending = false;
    // A run that did not end with the whole image leaves the bootloader listening at the speed
    // the run had set (or asked for): the status line names it.
    const DownloadStatus status = record_.download_status;
    if (status != DownloadStatus::Succeeded && status != DownloadStatus::LastAnswerLost) {
        const int may_be_at = speed_the_sensor_may_be_at();
        if (may_be_at > 0)
            record_.stranded_baud = may_be_at;
    }
    if (record_.speed_changed) {
        record_.speed_changed = false;
        record_.port_baud = record_.default_speed;
        out.push_back(act(UpgradeAction::Return, record_.default_speed));
    }
}

std::vector<int> UpgradeProcess::other_speeds(int except) {
    std::vector<int> speeds;
    for (int baud : kTransferSpeeds)
        if (baud != except)
            speeds.push_back(baud);
    return speeds;
}

void UpgradeProcess::begin_probe(ProbePurpose purpose, const std::vector<int>& speeds,
                                 UpgradeActions& out) {
    record_.probe_purpose = purpose;
    record_.probe_speed_count = 0;
    for (int baud : speeds)
        if (record_.probe_speed_count < static_cast<int>(record_.probe_speeds.size()))
            record_.probe_speeds[record_.probe_speed_count++] = baud;
    record_.probe_next = -1;
    record_.probe_back_baud = record_.port_baud;
    if (!record_.speed_changed) {
        // The port leaves the user's speed: however the probe ends, it comes back to it.
        record_.default_speed = record_.user_baud;
        record_.default_speed_code = uf::first_code_of(record_.user_baud);
    }
    record_.stage = UpgradeStage::Probe;
    record_.max_attempts = kProbeAttempts;
    if (purpose != ProbePurpose::VersionQuery)
        record_.download_status = DownloadStatus::Probing;
    out.push_back(console_line(QStringLiteral("在其他速率寻找传感器")));
    probe_next_speed(out);
}

void UpgradeProcess::probe_next_speed(UpgradeActions& out) {
    if (++record_.probe_next < record_.probe_speed_count) {
        const int baud = record_.probe_speeds[record_.probe_next];
        record_.attempts = 0;
        if (baud != record_.port_baud) {
            record_.port_baud = baud;
            record_.speed_changed = baud != record_.default_speed;
            out.push_back(act(UpgradeAction::Reopen, baud));
        }
        show_status(out);
        return;
    }
    // No answer at any of the speeds.
    const ProbePurpose purpose = record_.probe_purpose;
    record_.probe_purpose = ProbePurpose::None;
    switch (purpose) {
        case ProbePurpose::SpeedChange: {
            // The transfer goes on at the old speed; should the sensor have heard one of the
            // speed requests after all, it listens at the new speed, and a failure says so.
            record_.stranded_baud = record_.speed_baud;
            const int back = record_.probe_back_baud;
            if (back != record_.port_baud) {
                record_.port_baud = back;
                record_.speed_changed = back != record_.default_speed;
                out.push_back(act(UpgradeAction::Reopen, back));
            }
            record_.download_status = DownloadStatus::SpeedChangeFailed;
            record_.stage = UpgradeStage::Transfer;
            record_.max_attempts = 10;
            record_.attempts = 0;
            show_status(out);
            return;
        }
        case ProbePurpose::Handshake:
            record_.download_status = DownloadStatus::HandshakeFailed;
            break;
        case ProbePurpose::VersionQuery:
            record_.query_status = QueryStatus::NoVersion;
            break;
        case ProbePurpose::LastAnswer:
            record_.download_status = DownloadStatus::Failed;
            record_.stranded_baud = record_.probe_back_baud;
            out.push_back(act(UpgradeAction::Elapsed));
            break;
        case ProbePurpose::None:
            break;
    }
    out.push_back(act(UpgradeAction::SendingOff));
    return_to_users_speed(out);
    show_status(out);
}

void UpgradeProcess::probe_answered(UpgradeActions& out) {
    const ProbePurpose purpose = record_.probe_purpose;
    record_.probe_purpose = ProbePurpose::None;
    record_.answered_baud = record_.port_baud;
    out.push_back(console_line(QStringLiteral("传感器在 %1 波特率应答").arg(record_.port_baud)));
    switch (purpose) {
        case ProbePurpose::SpeedChange:
            // The sensor took the speed request; only its answer was lost.
            record_.stranded_baud = 0;
            record_.download_status = DownloadStatus::SpeedChanged;
            record_.stage = UpgradeStage::Transfer;
            record_.max_attempts = 10;
            record_.attempts = 0;
            break;
        case ProbePurpose::Handshake:
            // A bootloader left at another speed (by a run whose speed answer was lost, say):
            // the upgrade runs at that speed, and the bootloader returns to its own after it.
            record_.speed_change_pending = false;
            record_.download_status = DownloadStatus::Handshaking;
            record_.stage = UpgradeStage::Handshake;
            record_.max_attempts = 10;
            record_.attempts = 0;
            break;
        case ProbePurpose::VersionQuery:
            record_.query_status = QueryStatus::VersionReceived;
            out.push_back(act(UpgradeAction::SendingOff));
            record_.stage = UpgradeStage::VersionQuery;
            return_to_users_speed(out);
            break;
        case ProbePurpose::LastAnswer:
            record_.upgrade_done = true;
            record_.download_status = DownloadStatus::LastAnswerLost;
            record_.stranded_baud = 0;
            out.push_back(act(UpgradeAction::SendingOff));
            out.push_back(act(UpgradeAction::Elapsed));
            out.push_back(act(UpgradeAction::Progress, 100));
            record_.stage = UpgradeStage::Transfer;
            return_to_users_speed(out);
            break;
        case ProbePurpose::None:
            break;
    }
    show_status(out);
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

const std::vector<int>& UpgradeProcess::transfer_speeds() {
    static const std::vector<int> speeds(std::begin(kTransferSpeeds), std::end(kTransferSpeeds));
    return speeds;
}

int UpgradeProcess::transfer_speed_for(int requested) {
    return uf::baud_for_code(kTransferCode[transfer_position(requested)]);
}

std::optional<int> UpgradeProcess::line_speed_to_check(const UpgradeRequest& request) const {
    if (!request.speed || !request.port_open)
        return std::nullopt;
    // As start_upgrade decides whether a speed change follows the handshake.
    const int bu = transfer_speed_for(*request.speed);
    const int bc = request.connection_baud;
    const bool change = record_.speed_changed ? bc != bu : bc < bu;
    if (!change)
        return std::nullopt;
    return bu;
}

int UpgradeProcess::speed_the_sensor_may_be_at() const {
    switch (record_.stage) {
        case UpgradeStage::SpeedChange:
            // The step back to the remembered speed leaves the sensor there or where it was;
            // a request to the transfer speed that went out may have been heard.
            if (record_.packet_index == record_.packet_count - 1 || record_.attempts == 0)
                return record_.speed_changed ? record_.port_baud : 0;
            return record_.speed_baud;
        case UpgradeStage::Transfer:
            return record_.speed_changed ? record_.port_baud : 0;
        case UpgradeStage::Probe:
            if (record_.probe_purpose == ProbePurpose::SpeedChange)
                return record_.speed_baud;
            if (record_.probe_purpose == ProbePurpose::LastAnswer)
                return record_.probe_back_baud;
            return 0;
        case UpgradeStage::Handshake:
        case UpgradeStage::VersionQuery:
            return 0;
    }
    return 0;
}

void UpgradeProcess::take_request(const UpgradeRequest& request) {
    if (request.speed) {
        const int position = transfer_position(*request.speed);
        record_.speed_code = kTransferCode[position];
        record_.speed_baud = uf::baud_for_code(kTransferCode[position]);
    }
    const int p = request.packet_size;
    // A speed box that holds no number cannot divide by zero: it counts as 9600.
    const int b = request.connection_baud > 0 ? request.connection_baud : 9600;
    record_.download_timeout = std::max(0.5, 20.0 * (p + 15) / b);
    record_.handshake_timeout = b < 9600 ? 0.5 : 0.2;
    record_.query_timeout = 0.2;
    record_.speed_timeout = 0.2;
}

UpgradeActions UpgradeProcess::start_upgrade(const UpgradeRequest& request) {
    UpgradeActions out;
    take_request(request);
    if (!request.address || *request.address < 0 || *request.address > 255) {
        record_.download_status = DownloadStatus::BadAddress;
        return out;
    }
    if (request.speed && request.line_speed_fixed) {
        record_.download_status = DownloadStatus::LineSpeedFixed;
        return out;
    }
    // The last run on this port may have left the bootloader at another speed.
    const int left_at =
        record_.port == request.port && !record_.speed_changed ? record_.stranded_baud : 0;
    record_.address = *request.address;
    record_.packet_size = request.packet_size;
    record_.error_status = 0;
    record_.stranded_baud = 0;
    record_.line_refused_baud = 0;
    record_.answered_baud = 0;
    record_.resume_check = ResumeCheck::NotAsked;
    record_.handshake_probed = false;
    record_.probe_purpose = ProbePurpose::None;
    record_.user_baud = request.connection_baud;
    if (!record_.speed_changed)
        record_.port_baud = request.connection_baud;
    // Whether a speed change follows the handshake is decided afresh at each start.
    record_.speed_change_pending = false;

    const int bc = request.connection_baud;
    const int bu = uf::baud_for_code(record_.speed_code);
    if (request.speed) {
        if (record_.speed_changed) {
            // The port still runs at a speed an earlier upgrade set; the speed to return to
            // stays the one remembered then.
            if (bc != bu)
                record_.speed_change_pending = true;
        } else {
            record_.default_speed = bc;
            record_.default_speed_code = uf::first_code_of(bc);
            if (bc < bu)
                record_.speed_change_pending = true;
        }
    }
    if (request.image.isEmpty()) {
        record_.download_status = DownloadStatus::NoImageChosen;
        return out;
    }
    if (!request.port_open) {
        record_.download_status = DownloadStatus::PortClosed;
        return out;
    }
    // The whole image is cut now; a retry or resume only picks a stored packet.
    const int count = image_.cut(request.image, record_.packet_size, record_.address);
    if (image_.read_failed)
        out.push_back(console_line(QStringLiteral("___异常___")));
    if (count == 0) {
        // Announcing 0 packets would only run a handshake the bootloader must refuse.
        record_.download_status = DownloadStatus::ImageUnreadable;
        return out;
    }
    if (count > 0xFFFF) {
        // The handshake and every packet carry the count in two bytes: the sensor would hear
        // of the low 16 bits only, take that many packets and call the image complete.
        record_.download_status = DownloadStatus::TooManyPackets;
        return out;
    }
    path_ = request.image;
    record_.port = request.port;
    if (record_.speed_change_pending && request.line_refused_speed) {
        // The port cannot run at the transfer speed: the transfer stays at the connection
        // speed, and the bootloader is never asked to move.
        record_.speed_change_pending = false;
        record_.line_refused_baud = bu;
        out.push_back(
            console_line(QStringLiteral("端口不接受 %1 波特率，以 %2 波特率升级").arg(bu).arg(bc)));
    }
    if (left_at > 0 && left_at != bc && !request.line_speed_fixed) {
        // The handshake is asked where the last run left the bootloader; should it not answer
        // there, the other speeds are looked at as usual. The run returns to the connection
        // speed as after a speed change.
        record_.default_speed = bc;
        record_.default_speed_code = uf::first_code_of(bc);
        record_.port_baud = left_at;
        record_.speed_changed = true;
        record_.speed_change_pending = request.speed && !request.line_refused_speed && left_at < bu;
        out.push_back(act(UpgradeAction::Reopen, left_at));
        out.push_back(console_line(
            QStringLiteral("上次运行可能使传感器停在 %1 波特率：先在该速率握手").arg(left_at)));
    }
    if (record_.query_status == QueryStatus::Querying) {
        // A version query still runs: the upgrade takes the line
        // over, so the query ends as if stopped instead of staying "running" with no frames.
        record_.query_status = QueryStatus::Stopped;
    }
    prepare_download(request.resume);
    out.insert(out.end(), out_notes_.begin(), out_notes_.end());
    out_notes_.clear();
    out.push_back(act(UpgradeAction::Forget));
    out.push_back(act(UpgradeAction::Progress, 0));
    record_.upgrade_done = false;
    record_.download_status = DownloadStatus::Handshaking;
    record_.attempts = 0;
    out.push_back(act(UpgradeAction::SendingOn));
    return out;
}

void UpgradeProcess::prepare_download(bool resume_ticked) {
    record_.packet_count = image_.packets.size();
    record_.stage = UpgradeStage::Handshake;
    record_.max_attempts = 100;
    record_.packet_index = 0;
    // Only the image the port last took may be resumed: the bootloader knows the image by its
    // name, packet size and count alone, and would go on with another image's packets.
    // Another content, packet size or address makes another image.
    ResumeCheck check = ResumeCheck::NotAsked;
    if (resume_ticked) {
        const auto it = record_.sent_images.find(record_.port);
        const SentImage now{image_.sha256, record_.packet_size, record_.address};
        check = it == record_.sent_images.end() ? ResumeCheck::Unknown
                : it->second == now             ? ResumeCheck::Same
                                                : ResumeCheck::Differs;
    }
    record_.resume_check = check;
    record_.resume_flag = check == ResumeCheck::Same;
    // From the first handshake on, the bootloader may hold this run's image, answered or not:
    // the record of another image would lie. The accepted handshake records this one.
    record_.sent_images.erase(record_.port);
    if (check == ResumeCheck::Differs || check == ResumeCheck::Unknown)
        out_notes_.push_back(
            console_line(check == ResumeCheck::Differs
                             ? QStringLiteral("续存：上次发往此串口的是另一个固件，从第1包开始")
                             : QStringLiteral("续存：不知此串口上次收到的固件，从第1包开始")));
}

UpgradeActions UpgradeProcess::stop_upgrade() {
    UpgradeActions out;
    record_.download_status = DownloadStatus::Stopped;
    out.push_back(act(UpgradeAction::SendingOff));
    return_to_users_speed(out);
    return out;
}

UpgradeActions UpgradeProcess::start_query(const UpgradeRequest& request) {
    UpgradeActions out;
    // An upgrade in progress keeps the line: taking its step over would abandon it unseen
    // (this holds also while the download button offers to start after a speed change).
    if (upgrading_status(record_.download_status))
        return out;
    if (!request.port_open) {
        record_.query_status = QueryStatus::PortClosed;
        return out;
    }
    take_request(request);
    if (!request.address || *request.address < 0 || *request.address > 255) {
        record_.query_status = QueryStatus::BadAddress;
        return out;
    }
    record_.address = *request.address;
    record_.answered_baud = 0;
    record_.user_baud = request.connection_baud;
    if (!record_.speed_changed)
        record_.port_baud = request.connection_baud;
    record_.probe_purpose = ProbePurpose::None;
    record_.stage = UpgradeStage::VersionQuery;
    record_.max_attempts = 100;
    record_.query_status = QueryStatus::Querying;
    record_.attempts = 0;
    out.push_back(act(UpgradeAction::SendingOn));
    return out;
}

UpgradeActions UpgradeProcess::stop_query() {
    UpgradeActions out;
    record_.query_status = QueryStatus::Stopped;
    out.push_back(act(UpgradeAction::SendingOff));
    return out;
}

UpgradeActions UpgradeProcess::port_closed_by_user() {
    UpgradeActions out;
    // Any step of a run, the speed steps included: it cannot go on without its port.
    if (upgrading_status(record_.download_status)) {
        record_.download_status = DownloadStatus::Stopped;
        out.push_back(act(UpgradeAction::SendingOff));
        return_to_users_speed(out);  // the port is closed: the box shows the speed to open at
        show_status(out);
    }
    if (record_.query_status == QueryStatus::Querying) {
        record_.query_status = QueryStatus::Stopped;
        out.push_back(act(UpgradeAction::SendingOff));
        show_status(out);
    }
    return out;
}

UpgradeActions UpgradeProcess::link_lost() {
    UpgradeActions out;
    const bool upgrading = upgrading_status(record_.download_status);
    const bool querying = record_.query_status == QueryStatus::Querying;
    if (upgrading) {
        // The line is gone in the middle of the run: should the run have moved the sensor, the
        // speed it was left at is named (and the next run on this port starts there).
        const int may_be_at = speed_the_sensor_may_be_at();
        if (may_be_at > 0)
            record_.stranded_baud = may_be_at;
    }
    if (upgrading)
        record_.download_status = DownloadStatus::Stopped;
    if (querying)
        record_.query_status = QueryStatus::Stopped;
    if (upgrading || querying)
        out.push_back(act(UpgradeAction::SendingOff));
    record_.probe_purpose = ProbePurpose::None;
    if (record_.speed_changed) {
        // The line is gone; the next open uses the speed the user had before the upgrade.
        record_.speed_changed = false;
        record_.port_baud = record_.default_speed;
        out.push_back(act(UpgradeAction::ShowSpeed, record_.default_speed));
    }
    if (upgrading || querying)
        show_status(out);
    return out;
}

QByteArray UpgradeProcess::step_frame(UpgradeActions& out) {
    switch (record_.stage) {
        case UpgradeStage::VersionQuery:
        case UpgradeStage::Probe:
            return uf::version_query_frame(record_.address);
        case UpgradeStage::Handshake:
            return uf::handshake_frame(path_, record_.address, record_.packet_size,
                                       record_.packet_count, record_.resume_flag ? 1 : 0);
        case UpgradeStage::Transfer: {
            if (record_.upgrade_done)
                return {};
            record_.download_status = DownloadStatus::Downloading;
            out.push_back(console_line(QStringLiteral("发送第%1包").arg(record_.packet_index + 1)));
            return uf::packet_frame(image_.packets, record_.packet_count, record_.packet_index);
        }
        case UpgradeStage::SpeedChange: {
            // The last packet's speed step returns to the remembered speed: right after the
            // handshake that is the case exactly for a one-packet image.
            const bool back = record_.packet_index == record_.packet_count - 1;
            const int code = back ? record_.default_speed_code : record_.speed_code;
            const int speed = back ? record_.default_speed : record_.speed_baud;
            record_.download_status =
                back ? DownloadStatus::ReturningSpeed : DownloadStatus::ChangingSpeed;
            if (!record_.speed_by_value) {
                record_.speed_by_value = true;
                return uf::speed_by_code_frame(code, record_.address);
            }
            record_.speed_by_value = false;
            record_.speed_timeout = 0.4;
            return uf::speed_by_value_frame(speed / 100, record_.address);
        }
        default:
            return {};
    }
}

int UpgradeProcess::count_attempt() {
    const int attempts = ++record_.attempts;
    if (attempts < record_.max_attempts)
        return 0;
    switch (record_.stage) {
        case UpgradeStage::Handshake:
            record_.download_status = DownloadStatus::HandshakeFailed;
            break;
        case UpgradeStage::Transfer:
            record_.download_status = DownloadStatus::Failed;
            break;
        case UpgradeStage::VersionQuery:
            record_.query_status = QueryStatus::NoVersion;
            break;
        case UpgradeStage::Probe:
            break;  // the probe's next speed
        case UpgradeStage::SpeedChange:
            if (record_.packet_index == record_.packet_count - 1) {
                record_.download_status = DownloadStatus::SpeedReturnFailed;
            } else {
                record_.download_status = DownloadStatus::SpeedChangeFailed;
                record_.attempts = 0;
            }
            break;
        default:
            break;
    }
    return 1;
}

UpgradeActions UpgradeProcess::cycle() {
    UpgradeActions out;
    const UpgradeStage step = record_.stage;
    const QByteArray frame = step_frame(out);
    if (!frame.isEmpty()) {
        UpgradeAction send = act(UpgradeAction::Send);
        send.bytes = frame;
        out.push_back(send);
    }
    if (count_attempt() != 1)
        return out;
    // Before a step without answers ends the run, the sensor is looked for where it may be.
    if (step == UpgradeStage::Probe) {
        probe_next_speed(out);
        return out;
    }
    if (step == UpgradeStage::SpeedChange &&
        record_.download_status == DownloadStatus::SpeedChangeFailed) {
        // The speed answer may be all that was lost: the sensor would listen at the new speed
        // already and hear nothing at the old one.
        begin_probe(ProbePurpose::SpeedChange, {record_.speed_baud}, out);
        return out;
    }
    if (step == UpgradeStage::Handshake && !record_.handshake_probed && record_.error_status == 0) {
        // (A refused handshake was heard: the sensor listens at this speed.)
        record_.handshake_probed = true;
        begin_probe(ProbePurpose::Handshake, other_speeds(record_.port_baud), out);
        return out;
    }
    if (step == UpgradeStage::VersionQuery) {
        record_.query_status = QueryStatus::Querying;
        begin_probe(ProbePurpose::VersionQuery, other_speeds(record_.port_baud), out);
        return out;
    }
    if (step == UpgradeStage::Transfer && record_.packet_index == record_.packet_count - 1 &&
        record_.speed_changed && record_.port_baud != record_.default_speed) {
        // Every answer to the last packet was lost after a speed change. The bootloader
        // returns to its own speed once it holds the whole image: if it answers there, the
        // transfer ended.
        begin_probe(ProbePurpose::LastAnswer, {record_.default_speed}, out);
        return out;
    }
    show_status(out);
    if (step == UpgradeStage::Transfer)
        out.push_back(act(UpgradeAction::Elapsed));
    out.push_back(act(UpgradeAction::SendingOff));
    if (step != UpgradeStage::VersionQuery)
        return_to_users_speed(out);  // the upgrade failed
    return out;
}

bool UpgradeProcess::answers_current_step(int command) const {
    switch (command) {
        case uf::kVersion | 0x80:
            return record_.stage == UpgradeStage::VersionQuery ||
                   record_.stage == UpgradeStage::Probe;
        case uf::kHandshake | 0x80:
            return record_.stage == UpgradeStage::Handshake;
        case uf::kData | 0x80:
            return record_.stage == UpgradeStage::Transfer;
        case uf::kSpeedByCode | 0x80:
        case uf::kSpeedByValue | 0x80:
            return record_.stage == UpgradeStage::SpeedChange;
        default:
            return false;
    }
}

UpgradeProcess::Processed UpgradeProcess::apply_reply(const QByteArray& buffer) {
    Processed result;
    const uf::Reply r = uf::read_reply(buffer);
    // A reply for another step is a late answer to an earlier request (the last handshake of
    // a run that timed out, a packet answer after a stop): acting on it would take over the
    // step that runs now, turning a version query into a transfer, say.
    if (r.command < 0 || !answers_current_step(r.command))
        return result;
    result.valid = true;
    switch (r.command) {
        case uf::kData | 0x80: {  // a packet answer
            if (r.status < 0)
                break;
            const int count = record_.packet_count;
            if (r.status == 5 && (r.packet_number < 1 || r.packet_number > count))
                break;  // names no packet of this image: unusable
            record_.error_status = r.status;
            if (r.status == 0) {
                if (count == 0)
                    break;  // no packets: nothing can have been taken
                record_.attempts = 0;
                if (record_.packet_index < count - 1) {
                    ++record_.packet_index;
                    record_.upgrade_done = false;
                } else if (r.packet_number == count) {
                    record_.upgrade_done = true;
                    record_.download_status = DownloadStatus::Succeeded;
                    result.succeeded = true;
                }
            } else if (r.status == 5) {
                record_.attempts = 0;
                record_.packet_index = r.packet_number - 1;
            }
            break;
        }
        case uf::kHandshake | 0x80:  // the handshake answer
            if (r.status < 0)
                break;
            record_.error_status = r.status;
            if (r.status == 0) {
                // From here the bootloader holds (part of) this image.
                record_.sent_images[record_.port] = {image_.sha256, record_.packet_size,
                                                     record_.address};
                result.remembered = true;
                if (record_.speed_change_pending) {
                    record_.stage = UpgradeStage::SpeedChange;
                    record_.speed_by_value = false;
                } else {
                    record_.stage = UpgradeStage::Transfer;
                }
                record_.max_attempts = 10;
                record_.attempts = 0;
            }
            break;
        case uf::kVersion | 0x80:  // the version answer
            if (record_.stage == UpgradeStage::Probe) {
                if (record_.probe_purpose == ProbePurpose::VersionQuery)
                    record_.version = frames::escaped_byte_text(r.version);
                result.probe_answered = true;
                break;
            }
            record_.version = frames::escaped_byte_text(r.version);
            record_.query_status = QueryStatus::VersionReceived;
            break;
        case uf::kSpeedByCode | 0x80:
        case uf::kSpeedByValue | 0x80:  // a speed answer
            // An answer that names no speed, or comes after the run has ended (a stop while the
            // request was on its way), moves nothing.
            if (r.new_baud <= 0 || !upgrading_status(record_.download_status))
                break;
            if (record_.packet_index == record_.packet_count - 1) {
                record_.speed_changed = false;
                record_.download_status = DownloadStatus::SpeedReturned;
            } else {
                record_.speed_changed = true;
                record_.download_status = DownloadStatus::SpeedChanged;
            }
            record_.stage = UpgradeStage::Transfer;
            record_.max_attempts = 10;
            record_.attempts = 0;
            result.new_baud = r.new_baud;
            record_.port_baud = r.new_baud;
            break;
        default:
            break;
    }
    return result;
}

int UpgradeProcess::progress() const {
    const int count = record_.packet_count;
    if (count <= 0)
        return 0;
    return static_cast<int>(100LL * record_.packet_index / count);
}

UpgradeActions UpgradeProcess::reply(const QByteArray& buffer) {
    UpgradeActions out;
    const Processed p = apply_reply(buffer);
    if (!p.valid)
        return out;
    out.push_back(act(UpgradeAction::SendNow));
    if (p.remembered)
        out.push_back(act(UpgradeAction::Remember));
    if (p.probe_answered) {
        probe_answered(out);
        return out;
    }
    if (p.new_baud > 0)
        out.push_back(act(UpgradeAction::Reopen, p.new_baud));
    show_status(out);
    const UpgradeStage step = record_.stage;
    if (step == UpgradeStage::Transfer) {
        if (p.succeeded) {
            out.push_back(act(UpgradeAction::SendingOff));
            out.push_back(act(UpgradeAction::Elapsed));
            out.push_back(act(UpgradeAction::Progress, 100));
            return_to_users_speed(out);
        } else if (!record_.upgrade_done && record_.packet_count > 0) {
            out.push_back(act(UpgradeAction::Progress, progress()));
        }
    } else if (step == UpgradeStage::VersionQuery) {
        out.push_back(act(UpgradeAction::SendingOff));
    }
    return out;
}
