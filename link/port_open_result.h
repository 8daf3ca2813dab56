// Why a port did or did not open, as a value: the window shows its text under "无法打开串口"
// and on the page that was running, sensor-cli in its result, each in its own language.
#pragma once

#include <QString>

struct PortOpenResult {
    enum class Failure {
        None,
        NotFound,             // no such device
        Busy,                 // another program (or another name of the same device) holds it
        NoPermission,         // the user may not read and write it
        UnsupportedStopBits,  // 1.5 stop bits on a POSIX terminal
        BadSpeed,             // the driver refuses the speed (`detail`)
        BadDataBits,          // the driver refuses the data bits (`detail`)
        TimedOut,             // the driver did not come back within the link's bound
        Network,              // a network port: `detail` is the reason's Chinese text
        Other,                // the system's own words in `detail`
    };
    Failure failure = Failure::None;
    QString device;  // the device's path
    // NoPermission: the group whose members may use the device; empty when no group grants it
    // (the user must ask an administrator).
    QString group;
    QString detail;

    bool ok() const { return failure == Failure::None; }
    static PortOpenResult failed(Failure why, const QString& device, const QString& detail = {}) {
        PortOpenResult r;
        r.failure = why;
        r.device = device;
        r.detail = detail;
        return r;
    }
};

// The reason in `language` (0 Chinese, 1 English); empty for a port that opened.
QString port_open_text(const PortOpenResult& result, int language);

// A network port's reason (its Chinese text, as the network backend gives it) in `language`;
// any other text as it is.
QString network_reason_text(const QString& reason, int language);
