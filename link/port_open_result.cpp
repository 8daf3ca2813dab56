/*
 * Turns the outcome of opening a port into a sentence in the reader's language. port_open_text
 * picks a template by the kind of failure and fills in the device, group or detail; network
 * failures go on to network_reason_text, which looks the Chinese text up as a key. The keys must
 * match the network backend's wording character for character, or an English reader gets the
 * Chinese text.
 */
#include "link/port_open_result.h"

namespace {

// Any language other than 0 gives English.
QString pick(int language, const char* chinese, const char* english) {
    return QString::fromUtf8(language == 0 ? chinese : english);
}

// Why a network port did not open or closed; the network backend names the reason by its
// Chinese text.
struct NetworkReason {
    const char* chinese;
    const char* english;
};
// A reason added to namespace network_failure needs a row here too; nothing ties the two lists
// together at compile time.
constexpr NetworkReason kNetworkReasons[] = {
    {"网络端口地址无效", "invalid network port address"},
    {"连接被拒绝", "connection refused"},
    {"网络不可达", "network unreachable"},
    {"找不到主机", "host not found"},
    {"连接超时", "connection timed out"},
    {"服务器未应答RFC 2217协商", "the server did not answer the RFC 2217 negotiation"},
    {"服务器不接受串口参数", "the server refused the line settings"},
    {"网络连接已断开", "network connection closed"},
    {"服务器不接收数据", "the server takes no data"},
    {"原始TCP端口不能改变线路速率", "a raw TCP port (tcp://) cannot change the line's speed"},
    {"连接已中止", "connecting was abandoned"},
};

}  // namespace

QString port_open_text(const PortOpenResult& r, int language) {
    using F = PortOpenResult::Failure;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without a text. The return after the switch covers values outside the
    // enumeration.
    switch (r.failure) {
        case F::None:
            return {};
        case F::NotFound:
            return pick(language, "串口不存在：%1", "no such port: %1").arg(r.device);
        case F::Busy:
            return pick(language, "串口正被其他程序使用：%1",
                        "the port is in use by another program: %1")
                .arg(r.device);
        case F::NoPermission:
            if (r.group.isEmpty())
                return pick(language, "没有读写%1的权限，请向管理员申请",
                            "no permission to read and write %1; ask an administrator for access")
                    .arg(r.device);
            // Both values go in through one arg() call, so a "%2" inside the device path is not
            // taken for the group's place. Each %2 in the template is filled.
            return pick(language,
                        "没有读写%1的权限：它属于%2组，执行 sudo usermod -aG %2 $USER 后重新登录",
                        "no permission to read and write %1: it belongs to the group %2; run "
                        "sudo usermod -aG %2 $USER and log in again")
                .arg(r.device, r.group);
        case F::UnsupportedStopBits:
            return pick(language, "此平台不支持1.5位停止位",
                        "this platform does not support 1.5 stop bits");
        case F::BadSpeed:
            return pick(language, "波特率不可用：%1", "speed not available: %1").arg(r.detail);
        case F::BadDataBits:
            return pick(language, "数据位不可用：%1", "data bits not available: %1").arg(r.detail);
        case F::TimedOut:
            return pick(language, "串口操作在 %1 ms 内没有完成（驱动无响应？）",
                        "the port did not open within %1 ms (driver not responding?)")
                .arg(r.detail);
        case F::Network:
            return network_reason_text(r.detail, language);
        case F::Other:
            // The system's words are passed on untranslated, whatever the language.
            return r.detail.isEmpty()
                       ? pick(language, "打开串口失败", "the port could not be opened")
                       : r.detail;
    }
    return {};
}

QString network_reason_text(const QString& reason, int language) {
    for (const NetworkReason& r : kNetworkReasons)
        if (reason == QString::fromUtf8(r.chinese))
            return pick(language, r.chinese, r.english);
    // An unlisted reason is still shown, only untranslated.
    return reason;
}
