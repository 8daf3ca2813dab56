// Upgrade figures, printed for the record (not a pass/fail test): the whole program upgrades a
// 64 KiB image in 1024-byte packets against the simulated sensor on a pseudo-terminal, which
// hears and answers at the line speed. The protocol's limit per packet is the 1039-byte data
// frame out, the 16-byte 0x82 answer back and the 10 ms quiet gap that ends the answer.
// Usage: bench_upgrade [runs]
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

// Measures complete firmware upgrades by driving the real upgrade page through its widgets and
// timing them against a simulated sensor. For each of four cases, main calls report, which repeats
// upgrade_once with a new sensor and a new program instance every time. Runs that fail are counted
// but give no time. The successful times are sorted and their median is set against the figure
// from limit_seconds.
constexpr int kImageSize = 64 * 1024;
constexpr int kPacket = 1024;

// Ten line bits per byte sent, plus the quiet gap. At 115200 baud one packet takes 1055 * 10 /
// 115200 + 0.010 = 0.1016 s, so the 64 packets of the image take about 6.501 s.
double limit_seconds(int packets, int baud) {
    return packets * ((kPacket + 15 + 16) * 10.0 / baud + 0.010);
}

struct Run {
    double seconds = 0;
    bool ok = false;
};

Run upgrade_once(const QString& speed, bool speed_change, int lose_every) {
    sim::SimConfig config;
    config.baud = speed.toInt();
    config.pace_input = true;
    sim::SimPty sensor(config);
    if (lose_every > 0) {
        sim::SimFaults faults;
        faults.lose_every = lose_every;
        sensor.set_faults(faults);
    }
    // ok starts false, so each early return below counts as a failed run in report.
    Run run;
    if (!sensor.start())
        return run;
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    // Declared after the sensor, so it is destroyed first: the pseudo-terminal outlives the
    // program that has it open.
    AppFixture app(o);
    app.go_to_page(4);
    if (!app.open_port(sensor.slave_path(), speed))
        return run;
    QByteArray image;
    // A fixed pattern, the same in every run; the cast keeps the low byte. For i = 1, 7919 >> 3 is
    // 989, stored as 0xDD. The largest product, 65535 * 7919, still fits in an int.
    for (int i = 0; i < kImageSize; ++i)
        image.append(static_cast<char>((i * 7919) >> 3));
    const QString path = app.dir() + QStringLiteral("/bench.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return run;
    f.write(image);
    // Closing flushes the buffered bytes, so the whole image is on disk before the page is given
    // its path.
    f.close();
    app.ctx().page<UpgradePage>()->set_file_chooser(
        [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    app.find<QPushButton>("chooseFileButton")->click();
    if (speed_change) {
        app.find<QCheckBox>("speedControlBox")->click();
        app.find<QSlider>("speedSlider")->setValue(2);
    }
    // Negative means no time reported yet; the wait below ends once the signal stores a value of 0
    // or more. The connection is made before the click so that the signal cannot be missed.
    double seconds = -1;
    UpgradePage* page = app.ctx().page<UpgradePage>();
    QObject::connect(page, &UpgradePage::elapsedMeasured, page,
                     [&seconds](double s) { seconds = s; });
    app.find<QPushButton>("downloadButton")->click();
    wait_until([&] { return seconds >= 0; }, 600000);
    run.seconds = seconds;
    // The page's own verdict is not enough: the image the sensor holds must also have the SHA-256
    // of the one sent.
    run.ok = page->shown_status().download == DownloadStatus::Succeeded &&
             sensor.stats().image_sha256 ==
                 QString::fromLatin1(
                     QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    return run;
}

void report(const char* name, const QString& speed, bool speed_change, int lose_every, int runs) {
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Run r = upgrade_once(speed, speed_change, lose_every);
        if (r.ok)
            times.push_back(r.seconds);
        else
            ++failed;
    }
    if (times.empty()) {
        std::printf("%-44s failed\n", name);
        return;
    }
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle times: index 2 of 4.
    const double median = times[times.size() / 2];
    // Taken at 115200 even for the cases that open at 9600, since those change speed for the
    // download.
    const double limit = limit_seconds(kImageSize / kPacket, 115200);
    std::printf(
        "%-44s median %7.3f s  best %7.3f s  limit %6.3f s  share %5.1f%%  (%d runs, %d "
        "failed)\n",
        name, median, times.front(), limit, 100.0 * limit / median, static_cast<int>(times.size()),
        failed);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(resource);
    // atoi gives 0 for text that is not a number, and max turns that into one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("64 KiB image, 1024-byte packets, limit at 115200 baud: %.3f s\n",
                limit_seconds(kImageSize / kPacket, 115200));
    report("115200 baud", QStringLiteral("115200"), false, 0, runs);
    report("9600 baud, speed change to 115200", QStringLiteral("9600"), true, 0, runs);
    report("115200 baud, every 10th reply lost", QStringLiteral("115200"), false, 10, runs);
    report("9600 -> 115200, every 10th reply lost", QStringLiteral("9600"), true, 10, runs);
    return 0;
}
