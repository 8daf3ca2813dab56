// Register page figure, printed for the record (not a pass/fail test): registers read per
// second by the whole program against the simulated sensor at 9600 baud, the sensor a prompt
// Modbus slave that hears the requests at the line speed. Compared with the line-rate limit:
// per register 8 + 7 bytes at 10 bits per byte plus the 10 ms quiet gap that ends a reply.
//
// Two figures: within a pass (first to last value of the model's registers), and overall,
// where every pass also ends with one period without a request.
// Usage: bench_modbus [passes]   (default 5; 99 registers, period 500 ms)
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "link/clock.h"
#include "pages/modbus/modbus_model.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

constexpr int kRegisters = 99;  // the model editor's largest model

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    Q_INIT_RESOURCE(resource);
    const int passes = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.modbus_prompt = true;
    config.reply_delay_ms = 0.0;
    config.pace_input = true;
    std::vector<modbus_model::Row> rows;
    for (int i = 0; i < kRegisters; ++i) {
        sim::SimRegister r;
        r.number = static_cast<std::uint16_t>(0x1000 + i);
        r.value = static_cast<std::uint16_t>(i);
        config.registers.push_back(r);
        rows.push_back(
            {QStringLiteral("只读"), QString::number(r.number, 16), QStringLiteral("r%1").arg(i)});
    }
    sim::SimPty sensor(config);
    QString error;
    if (!sensor.start(&error)) {
        std::fprintf(stderr, "sensor-sim: %s\n", qPrintable(error));
        return 1;
    }

    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    if (!modbus_model::write_model(QStringLiteral("./setup/__bench__.inf"), kRegisters, rows,
                                   nullptr))
        return 1;
    AppContext& ctx = app.ctx();
    ModelList& models = ctx.page<ModbusPage>()->models();
    models.scan_models();
    models.refill_box();
    app.find<QComboBox>(QStringLiteral("modelBox"))->setCurrentIndex(0);
    models.select_file();

    // Time of every value, taken in the link thread as the page emits it.
    std::mutex mutex;
    std::vector<std::pair<double, int>> values;
    QObject::connect(
        ctx.page<ModbusPage>(), &ModbusPage::registerValueChanged, ctx.page<ModbusPage>(),
        [&](int row, int, const QString&) {
            std::lock_guard<std::mutex> lock(mutex);
            values.emplace_back(program_seconds(), row);
        },
        Qt::DirectConnection);

    app.go_to_page(1);
    if (!app.open_port(sensor.slave_path(), QStringLiteral("9600"))) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(sensor.slave_path()));
        return 1;
    }
    // The first pass starts when the port opens; measure the following ones whole.
    wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            int complete = 0;
            for (const auto& v : values)
                complete += v.second == kRegisters - 1 ? 1 : 0;
            return complete > passes;
        },
        passes * 10000 + 10000);
    app.close_port();

    std::lock_guard<std::mutex> lock(mutex);
    // Passes: from a value of row 0 to the next value of the last row.
    std::vector<double> within;
    double first_start = -1, last_end = -1;
    int measured = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].second != 0)
            continue;
        for (std::size_t j = i + 1; j < values.size(); ++j) {
            if (values[j].second == kRegisters - 1) {
                if (j - i + 1 == std::size_t(kRegisters) && first_start >= 0) {
                    within.push_back((kRegisters - 1) / (values[j].first - values[i].first));
                    ++measured;
                    last_end = values[j].first;
                } else if (first_start < 0 && j - i + 1 == std::size_t(kRegisters)) {
                    first_start = values[j].first;  // end of the first pass
                }
                break;
            }
        }
    }
    const double limit = 1.0 / ((8 + 7) * 10.0 / 9600 + 0.010);
    std::sort(within.begin(), within.end());
    if (within.empty()) {
        std::printf("no complete pass measured (%zu values)\n", values.size());
        return 1;
    }
    const double median = within[within.size() / 2];
    const double overall = measured * kRegisters / (last_end - first_start);
    std::printf("line-rate limit at 9600 baud: %.1f registers/s\n", limit);
    std::printf("within a pass (%d passes of %d registers): median %.1f/s (%.1f%%), min %.1f/s\n",
                measured, kRegisters, median, 100.0 * median / limit, within.front());
    std::printf("overall, with the one-period pause that ends each pass: %.1f/s (%.1f%%)\n",
                overall, 100.0 * overall / limit);
    return 0;
}
