// sensor-cli upgrade and version: their options and the jobs they make.
#include <QCryptographicHash>
#include <QFile>

#include "cli/cli_commands.h"
#include "cli/upgrade_job.h"
#include "link/network_port_name.h"
#include "pages/upgrade/firmware_image.h"

using program_options::flag;
using program_options::valued;

namespace {

// Reads the image once, for its SHA-256; an image that cannot be read fails every port before
// anything is sent.
void check_image(UpgradeSettings& s, CommandPlan& plan) {
    // Anything but a regular file is refused before it is opened: a FIFO would wait for a
    // writer, a device never end or read nothing.
    const QString unusable = FirmwareImage::unusable_reason(s.image);
    QFile file(s.image);
    // Constructing the QFile opens nothing, so this check still comes before the file is touched.
    if (!unusable.isEmpty()) {
        plan.common_error = QStringLiteral("cannot read the image %1: %2").arg(s.image, unusable);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        plan.common_error =
            QStringLiteral("cannot read the image %1: %2").arg(s.image, file.errorString());
        return;
    }
    // readAll returns empty bytes both for an empty file and for a read that failed at once, so
    // error() is asked first to tell the two apart.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        plan.common_error =
            QStringLiteral("cannot read the image %1: %2").arg(s.image, file.errorString());
    else if (bytes.isEmpty())
        plan.common_error = QStringLiteral("the image %1 is empty").arg(s.image);
    // The 32-byte digest becomes 64 lowercase hex digits. UpgradeJob reports this value after a
    // successful upgrade when its own FirmwareImage holds no hash.
    s.image_sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void plan_upgrade_job(UpgradeSettings s, CommandPlan& plan) {
    // The settings are captured by value because the plan keeps this function after
    // plan_upgrade_job has returned. A call copies them again before setting the port, so jobs for
    // several ports share the image hash but not the port name.
    plan.make_job = [s](const QString& port, JobContext& context) {
        UpgradeSettings mine = s;
        mine.port = port;
        return std::make_unique<UpgradeJob>(mine, context);
    };
}

// Two kinds of failure are kept apart here: wrong options are refused through the reader, while an
// unusable image or a port that cannot change speed goes into common_error. Reading goes on after
// a refusal, so the later steps must cope with values that were already refused.
void plan_upgrade(OptionReader& o, CommandPlan& plan) {
    UpgradeSettings s;
    s.address = o.integer(QStringLiteral("address"), 0, 255);
    s.connection_baud = plan.framing.baud;
    if (o.positional().size() != 1)
        o.refuse(o.positional().isEmpty() ? QStringLiteral("upgrade needs the IMAGE file")
                                          : QStringLiteral("upgrade takes one IMAGE file"));
    // value(0) gives an empty name when there is no argument. The size check below keeps that case
    // from being refused a second time as an empty file name.
    s.image = o.positional().value(0);
    if (o.positional().size() == 1 && s.image.isEmpty())
        o.refuse(QStringLiteral("the IMAGE file name is empty"));
    s.packet_size = o.integer(QStringLiteral("packet-size"), 128, 1024);
    // The range alone would let sizes such as 300 through, so the four accepted ones are compared
    // one by one.
    if (s.packet_size != 128 && s.packet_size != 256 && s.packet_size != 512 &&
        s.packet_size != 1024)
        o.refuse(QStringLiteral("--packet-size: 1024, 512, 256 or 128"));
    // Without the option speed stays 0, which UpgradeJob takes as no change of speed. An explicit
    // 0 lies within the range but is refused, as it is none of the three speeds. If several raw
    // TCP ports are named, the message keeps the first.
    if (o.has(QStringLiteral("speed"))) {
        s.speed = o.integer(QStringLiteral("speed"), 0, 115200);
        if (s.speed != 9600 && s.speed != 57600 && s.speed != 115200)
            o.refuse(QStringLiteral("--speed: 9600, 57600 or 115200"));
        // The server of a raw TCP port keeps its own speed: the bootloader would move to a
        // speed the line never takes. Refused before any port is opened.
        for (const QString& port : plan.port_patterns)
            if (network_port::line_speed_is_fixed(port) && plan.common_error.isEmpty())
                plan.common_error =
                    QStringLiteral(
                        "--speed: %1 is a raw TCP port, whose line speed cannot be changed; "
                        "use rfc2217:// or leave --speed out")
                        .arg(port);
    }
    s.resume = o.has(QStringLiteral("resume"));
    // The image is read after the options have passed, so a mistyped option costs no file access.
    // An image error found here replaces a message about a raw TCP port set above.
    if (!o.failed())
        check_image(s, plan);
    plan_upgrade_job(s, plan);
}

void plan_version(OptionReader& o, CommandPlan& plan) {
    UpgradeSettings s;
    // The query flag makes UpgradeJob start a version query instead of a transfer. Image, packet
    // size and speed keep their defaults, and no file is read.
    s.query = true;
    s.address = o.integer(QStringLiteral("address"), 0, 255);
    s.connection_baud = plan.framing.baud;
    o.no_arguments();
    plan_upgrade_job(s, plan);
}

CliOption address_option() {
    // The default is taken from a fresh UpgradeSettings, currently 255, so the option table
    // follows the struct if that value changes.
    return valued("address", "N", "the sensor's address, 0-255")
        .with_default(UpgradeSettings().address);
}

}  // namespace

CliCommand upgrade_command() {
    CliCommand c;
    c.table.name = QStringLiteral("upgrade");
    c.table.synopsis = QStringLiteral("upgrade IMAGE --port PORT [options]");
    c.table.summary = QStringLiteral("upgrade the firmware through the bootloader");
    // The option names must match the strings plan_upgrade looks up. The packet sizes and speeds
    // are listed here as text and checked there as numbers, so a new one has to be added in both
    // places.
    c.table.options = {
        address_option(),
        valued("packet-size", "N", "1024, 512, 256 or 128")
            .with_default(UpgradeSettings().packet_size)
            .with_choices({"1024", "512", "256", "128"}),
        valued("speed", "N",
               "change to 9600, 57600 or 115200 baud for the transfer (not on a tcp:// port)")
            .with_choices({"9600", "57600", "115200"}),
        flag("resume", "go on where an interrupted upgrade of the same image stopped"),
    };
    c.table.details = QStringLiteral(
        "Progress (percentage and packet) goes to standard error; the result carries the "
        "elapsed time and the image's SHA-256.");
    c.table.file_argument = true;
    c.plan = plan_upgrade;
    return c;
}

CliCommand version_command() {
    CliCommand c;
    c.table.name = QStringLiteral("version");
    c.table.synopsis = QStringLiteral("version --port PORT [--address N]");
    c.table.summary = QStringLiteral("query the firmware version from the bootloader");
    // The address is the one option of its own that plan_version reads.
    c.table.options = {address_option()};
    c.plan = plan_version;
    return c;
}
