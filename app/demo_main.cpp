// The program with extra entries in its port list, so that every page can be tried without
// hardware: the device paths given as arguments, or, with none, simulated sensors served
// in-process on new pseudo-terminals.
//
// A real sensor is set up for one kind of distance output, so the demo offers four of them,
// each under a name that says what it does (links to the pseudo-terminals in a temporary
// folder, removed at exit):
//   sensor     answers triggers, QXV, Modbus, settings, the bootloader and the waveform page
//   auto       sends a distance frame every 200 ms on its own
//   four       answers a trigger FF with four distances
//   four-auto  sends four distances every 200 ms on its own
//
// A folder without a sensor model gets the sample models in ./setup (the sensor's own, A02,
// first), so that the register page reads registers from the first start.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "app/window_options.h"
#include "pages/modbus/modbus_model.h"
#include "sim/sim_pty.h"

namespace {

struct DemoSensor {
    const char* name;
    const char* what;
    sim::SimConfig config;
};

std::vector<DemoSensor> demo_sensors() {
    std::vector<DemoSensor> list;
    sim::SimConfig triggered;
    // It hears requests at the line speed, so an upgrade takes as long as on a real line.
    triggered.pace_input = true;
    list.push_back(
        {"sensor", "answers triggers, QXV, Modbus, settings, upgrade, waveform", triggered});
    sim::SimConfig automatic;
    automatic.auto_transmit = sim::AutoTransmit::Distance;
    automatic.auto_period_ms = 200;
    list.push_back({"auto", "sends a distance frame every 200 ms on its own", automatic});
    sim::SimConfig four;
    four.four_channel = true;
    list.push_back({"four", "answers a trigger FF with four distances", four});
    sim::SimConfig four_auto;
    four_auto.auto_transmit = sim::AutoTransmit::FourDistance;
    four_auto.auto_period_ms = 200;
    list.push_back({"four-auto", "sends four distances every 200 ms on its own", four_auto});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window or simulated sensor: no display is needed.
    if (const auto text = window_options::answer(window_options::Program::Demo, argc, argv)) {
        std::fputs(text->toUtf8().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Device paths are absolute (/dev/ttyUSB0, /dev/pts/3); every other argument is Qt's.
    QStringList extra;
    int qt_argc = 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '/')
            extra << QString::fromLocal8Bit(argv[i]);
        else
            argv[qt_argc++] = argv[i];
    }

    std::vector<std::unique_ptr<sim::SimPty>> sensors;
    QTemporaryDir links(QStringLiteral("/tmp/sensor-demo-XXXXXX"));
    if (extra.isEmpty()) {
        if (!links.isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder for the simulated sensors\n");
            return 1;
        }
        std::printf("Simulated sensors (9600 baud, Modbus address 1):\n");
        for (const DemoSensor& s : demo_sensors()) {
            auto sensor = std::make_unique<sim::SimPty>(s.config);
            QString error;
            if (!sensor->start(&error)) {
                std::fprintf(stderr, "a simulated sensor could not start: %s\n", qPrintable(error));
                return 1;
            }
            const QString link = links.filePath(QString::fromLatin1(s.name));
            if (!QFile::link(sensor->slave_path(), link)) {
                std::fprintf(stderr, "cannot create %s\n", qPrintable(link));
                return 1;
            }
            std::printf("  %-34s %s\n", qPrintable(link), s.what);
            extra << link;
            sensors.push_back(std::move(sensor));
        }
        std::fflush(stdout);
    }
    QString error;
    QStringList placed;
    if (!modbus_model::place_sample_models(QStringLiteral(":/sample-models"),
                                           QStringLiteral("setup"), &placed, &error))
        std::fprintf(stderr, "the sample models were not put into ./setup: %s\n",
                     qPrintable(error));
    else if (!placed.isEmpty())
        std::printf("Sample models put into ./setup: %s\n", qPrintable(placed.join(", ")));
    std::fflush(stdout);
    AppEnvironment env;
    env.list_ports = [extra, system = cached_system_serial_ports()] {
        return port_list::named(extra) + system();
    };
    return run_app(qt_argc, argv, env);
}
