#include "link/port_open_result.h"

namespace {

QString pick(int language, const char* chinese, const char* english) {
    return QString::fromUtf8(language == 0 ? chinese : english);
}

}  // namespace

QString port_open_text(const PortOpenResult& r, int language) {
    using F = PortOpenResult::Failure;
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
        case F::Other:
            return r.detail.isEmpty()
                       ? pick(language, "打开串口失败", "the port could not be opened")
                       : r.detail;
    }
    return {};
}
