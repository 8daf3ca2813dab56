// A fault soak, run by hand: the whole program in-process against the simulated sensor on a
// pseudo-terminal, one page at a time kept busy as a user would keep it, while the sensor
// injects one fault. Every few seconds resident memory (/proc/self/statm) and CPU time
// (/proc/self/stat) are sampled. After each run the fault is cleared and the page must work
// again (its end state). One line per page and fault:
//   peak resident MiB, slope of resident memory over the run's second half (MiB/s, least
//   squares), CPU (% of one core), crashes (none if the line is printed), end state.
// A run passes when the slope stays under 0.02 MiB/s and the end state is usable.
//
// The pages and how they are kept busy:
//   0 distance: triggered distance every 100 ms (sending on)
//   1 Modbus: the register table polled every 100 ms
//   2 parameters: one frequency query after another
//   3 terminal: timed sending of a Modbus read every 100 ms
//   4 upgrade: upgrades and version queries in turn (115200 baud)
//   5 waveform: the page's own waveform requests
// The faults: random (a stream of random bytes besides the answers), split (every answer cut
// in two by a pause), noise (bytes in front of every answer), lose (every 3rd answer lost),
// corrupt (every 5th answer with a spoiled check), silent.
//
// The scenario "resume": an upgrade with every 10th answer lost whose line drops after a
// packet; the line comes back and a resumed upgrade must leave the sensor with the image's
// exact SHA-256.
//
// Usage: bench_soak [--pages 0,1,2,3,4,5] [--faults random,split,noise,lose,corrupt,silent]
//                   [--minutes 10] [--sample-seconds 5] [--scenario resume] [--trace]
//                   [--print-samples]
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/shell.h"
#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/pure/test_image.h"

namespace {

constexpr int kSoakDistance = 1234;
constexpr int kEndDistance = 4321;  // the sensor's distance once the fault is cleared

double rss_mib() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// User plus system CPU time of the process, in seconds.
double cpu_seconds() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = f.readAll();
    // The fields after the command name (which may hold spaces) start after its ')'.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// Least-squares slope of y over x.
double slope(const std::vector<std::pair<double, double>>& points) {
    const double n = double(points.size());
    if (points.size() < 2)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d == 0.0 ? 0.0 : (n * sxy - sx * sy) / d;
}

struct Fault {
    QString name;
    sim::SimFaults faults;
};

std::vector<Fault> all_faults() {
    std::vector<Fault> out;
    sim::SimFaults f;
    f.random_bytes_per_second = 300;  // a third of a 9600-baud line
    out.push_back({QStringLiteral("random"), f});
    f = {};
    f.split_pause_ms = 30;
    out.push_back({QStringLiteral("split"), f});
    f = {};
    f.noise_bytes = 3;
    out.push_back({QStringLiteral("noise"), f});
    f = {};
    f.lose_every = 3;
    out.push_back({QStringLiteral("lose"), f});
    f = {};
    f.corrupt_every = 5;
    out.push_back({QStringLiteral("corrupt"), f});
    f = {};
    f.silent = true;
    out.push_back({QStringLiteral("silent"), f});
    return out;
}

// The latest lines of the program's console and of the simulator's log, interleaved in the
// order they were written, for a run that ends unusable.
class Trail {
  public:
    void add(const char* who, const QString& line) {
        const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count() /
                        1000.0;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(
            QStringLiteral("%1 %2 %3").arg(ms, 0, 'f', 1).arg(QLatin1String(who), line));
        while (lines_.size() > kKeep)
            lines_.pop_front();
    }
    void print() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const QString& line : lines_)
            std::printf("    %s\n", qPrintable(line.left(300)));
    }

  private:
    static constexpr std::size_t kKeep = 4000;
    std::mutex mutex_;
    std::deque<QString> lines_;
};

AppFixture::Options quiet_console(const QString& port, Trail* trail = nullptr) {
    AppFixture::Options o;
    o.ports = QStringList{port};
    o.tweak = [trail](AppEnvironment& env) {
        if (trail)
            env.console = [trail](const QString& text) {
                for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
                    trail->add("app", line);
            };
        else
            env.console = fd_console(::open("/dev/null", O_WRONLY));
    };
    return o;
}

template <class T>
T* control(AppFixture& app, const char* name) {
    T* w = app.find<T>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// One page kept busy: set up once, poked every 100 ms, and checked after the fault is gone.
class PageDriver {
  public:
    explicit PageDriver(AppFixture& app, sim::SimPty& sensor) : app_(app), sensor_(sensor) {}
    virtual ~PageDriver() = default;
    virtual void set_up() = 0;
    virtual void poke() {}
    // The sensor now answers well and reports kEndDistance: true when the page shows it works.
    virtual bool end_state(QString* detail) = 0;
    void set_trail(Trail* trail) { trail_ = trail; }

  protected:
    void mark(const QString& line) {
        if (trail_)
            trail_->add("soak", line);
    }
    AppFixture& app_;
    sim::SimPty& sensor_;
    Trail* trail_ = nullptr;
};

class DistanceDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override {
        app_.go_to_page(0);
        DistanceProtocolDialog& d = app_.ctx().page<DistancePage>()->protocol_dialog();
        d.show();
        auto* box = d.findChild<QComboBox*>(QStringLiteral("protocolBox"));
        box->setCurrentIndex(1);  // triggered distance
        emit box->activated(1);
        d.findChild<QLineEdit*>(QStringLiteral("triggerPeriodEdit"))
            ->setText(QStringLiteral("100"));
        d.findChild<QPushButton*>(QStringLiteral("protocolOkButton"))->click();
    }
    bool end_state(QString* detail) override {
        auto* display = control<QLCDNumber>(app_, "distanceDisplay1");
        const bool ok = wait_until([&] { return display->intValue() == kEndDistance; }, 30000);
        *detail = QStringLiteral("display %1").arg(display->intValue());
        return ok;
    }
};

class ModbusDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override {
        modbus_model::write_model(
            QStringLiteral("./setup/__SOAK__.inf"), 3,
            {{QStringLiteral("只读"), QStringLiteral("100"), QStringLiteral("处理值")},
             {QStringLiteral("只读"), QStringLiteral("101"), QStringLiteral("实时值")},
             {QStringLiteral("读写"), QStringLiteral("200"), QStringLiteral("从机地址")}},
            nullptr);
        ModelList& models = app_.ctx().page<ModbusPage>()->models();
        models.scan_models();
        models.refill_box();
        auto* box = control<QComboBox>(app_, "modelBox");
        box->setCurrentIndex(0);
        emit box->activated(0);
        control<QLineEdit>(app_, "pollTimeoutEdit")->setText(QStringLiteral("100"));
        app_.go_to_page(1);
    }
    bool end_state(QString* detail) override {
        auto* table = control<QTableWidget>(app_, "registerTable");
        auto cell = [table](int row) {
            const QTableWidgetItem* item = table->item(row, 2);
            return item ? item->text() : QString();
        };
        delete table->takeItem(0, 2);
        const bool ok = wait_until(
            [&] { return cell(0) == QString::number(kEndDistance) && cell(2) == "1"; }, 30000);
        *detail = QStringLiteral("cells %1 %2 %3").arg(cell(0), cell(1), cell(2));
        return ok;
    }
};

class ParameterDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override { app_.go_to_page(2); }
    void poke() override {
        auto* query = control<QPushButton>(app_, "queryFrequencyButton");
        if (query->isEnabled())
            query->click();
    }
    bool end_state(QString* detail) override {
        auto* query = control<QPushButton>(app_, "queryFrequencyButton");
        auto* status = control<QLabel>(app_, "frequencyStatusLabel");
        // A query that ran into the fault ends by itself (a silent sensor: eleven cycles).
        bool ok = wait_until([&] { return query->isEnabled(); }, 60000);
        if (ok) {
            query->click();
            ok = wait_until(
                [&] { return status->text().startsWith(QStringLiteral("状态显示：查询成功")); },
                30000);
        }
        *detail = status->text();
        return ok;
    }
};

class TerminalDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override {
        app_.go_to_page(3);
        control<QCheckBox>(app_, "hexDisplayBox")->setChecked(true);
        control<QCheckBox>(app_, "hexSendBox")->setChecked(true);
        control<QTextEdit>(app_, "sendEdit")
            ->setPlainText(frames::hex_with_spaces(frames::modbus_read_request(1, 3, 0x0100)));
        control<QLineEdit>(app_, "sendPeriodEdit")->setText(QStringLiteral("100"));
        control<QCheckBox>(app_, "timedSendBox")->setChecked(true);
    }
    bool end_state(QString* detail) override {
        auto* log = control<QTextEdit>(app_, "terminalLogView");
        const QByteArray answer = frames::append_crc(QByteArray::fromHex("01030210e1"));
        const QString expected = QStringLiteral("RX: ") + frames::hex_with_spaces(answer);
        control<QPushButton>(app_, "clearReceiveButton")->click();
        const bool ok = wait_until([&] { return log->toPlainText().contains(expected); }, 30000) &&
                        control<QCheckBox>(app_, "timedSendBox")->isChecked();
        *detail = ok ? QStringLiteral("answer shown") : QStringLiteral("no good answer");
        return ok;
    }
};

class UpgradeDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override {
        app_.go_to_page(4);
        const QString path = app_.dir() + QStringLiteral("/soak.bin");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(image_);
        f.close();
        app_.ctx().page<UpgradePage>()->set_file_chooser(
            [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
        control<QPushButton>(app_, "chooseFileButton")->click();
    }
    bool idle() {
        return control<QPushButton>(app_, "downloadButton")->text() == QStringLiteral("下载") &&
               control<QPushButton>(app_, "queryVersionButton")->text() == QStringLiteral("查询");
    }
    void poke() override {
        const QString captions = control<QPushButton>(app_, "downloadButton")->text() +
                                 QLatin1Char('/') +
                                 control<QPushButton>(app_, "queryVersionButton")->text();
        if (captions != captions_)
            mark(QStringLiteral("captions ") + captions);
        captions_ = captions;
        if (!idle())
            return;
        if (++starts_ % 2 == 0) {
            mark(QStringLiteral("query clicked"));
            control<QPushButton>(app_, "queryVersionButton")->click();
        } else {
            mark(QStringLiteral("download clicked"));
            control<QPushButton>(app_, "downloadButton")->click();
        }
    }
    bool end_state(QString* detail) override {
        auto* status = control<QLabel>(app_, "downloadStatusLabel");
        // Under a silent sensor a handshake gives up after its hundred attempts.
        bool ok = wait_until([&] { return idle(); }, 90000);
        mark(QStringLiteral("end state: %1, status \"%2\"")
                 .arg(ok ? QStringLiteral("idle") : QStringLiteral("never idle"), status->text()));
        if (ok) {
            mark(QStringLiteral("end state: download clicked"));
            control<QPushButton>(app_, "downloadButton")->click();
            ok = wait_until([&] { return status->text() == QStringLiteral("下载成功"); }, 120000) &&
                 sensor_.stats().image_sha256 == sha(image_);
        }
        *detail = status->text();
        return ok;
    }

  private:
    QByteArray image_ = image_of(8 * 1024 + 77);
    int starts_ = 0;
    QString captions_;
};

class WaveDriver : public PageDriver {
  public:
    using PageDriver::PageDriver;
    void set_up() override { app_.go_to_page(5); }
    bool end_state(QString* detail) override {
        auto* distance = control<QLineEdit>(app_, "echoDistanceEdit");
        const QString expected = QStringLiteral("%1mm").arg(kEndDistance);
        const bool ok = wait_until([&] { return distance->text() == expected; }, 30000);
        *detail = distance->text();
        return ok;
    }
};

std::unique_ptr<PageDriver> driver_for(int page, AppFixture& app, sim::SimPty& sensor) {
    switch (page) {
        case 0:
            return std::make_unique<DistanceDriver>(app, sensor);
        case 1:
            return std::make_unique<ModbusDriver>(app, sensor);
        case 2:
            return std::make_unique<ParameterDriver>(app, sensor);
        case 3:
            return std::make_unique<TerminalDriver>(app, sensor);
        case 4:
            return std::make_unique<UpgradeDriver>(app, sensor);
        default:
            return std::make_unique<WaveDriver>(app, sensor);
    }
}

struct Row {
    double peak = 0, slope = 0, cpu = 0;
    bool usable = false;
    QString detail;
};

void print_row(int page, const QString& fault, double minutes, const Row& r) {
    const bool pass = r.slope < 0.02 && r.usable;
    std::printf(
        "page %d  %-8s %5.1f min  peak %7.1f MiB  slope %+.5f MiB/s  cpu %5.1f%%  "
        "crashes 0  end %s (%s)  %s\n",
        page, qPrintable(fault), minutes, r.peak, r.slope, r.cpu,
        r.usable ? "usable" : "NOT USABLE", qPrintable(r.detail), pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

Row soak(int page, const Fault& fault, double minutes, double sample_seconds, bool trace,
         bool print_samples) {
    Row row;
    sim::SimConfig config;
    config.fixed_distance = kSoakDistance;
    config.baud = page == 4 ? 115200 : 9600;
    sim::SimPty sensor(config);
    Trail trail;
    if (trace)
        sensor.set_log_sink([&trail](double t, const QString& line) {
            trail.add("sim", QStringLiteral("t=%1 ").arg(t, 0, 'f', 4) + line);
        });
    QString error;
    if (!sensor.start(&error)) {
        row.detail = QStringLiteral("simulator: ") + error;
        return row;
    }
    AppFixture app(quiet_console(sensor.slave_path(), trace ? &trail : nullptr));
    if (!app.open_port(sensor.slave_path(), QString::number(config.baud))) {
        row.detail = QStringLiteral("the port did not open");
        return row;
    }
    std::unique_ptr<PageDriver> driver = driver_for(page, app, sensor);
    if (trace) {
        driver->set_trail(&trail);
        if (page == 4) {
            // Every status the upgrade page posts, with its serial, as it is posted.
            UpgradePage* upgrade = app.ctx().page<UpgradePage>();
            QObject::connect(
                upgrade, &UpgradePage::statusChanged, upgrade,
                [&trail](const UpgradeStatus& s, quint64 serial) {
                    trail.add("status", QStringLiteral("%1 %2 #%3")
                                            .arg(status_number(s.download))
                                            .arg(status_number(s.query))
                                            .arg(serial));
                },
                Qt::DirectConnection);
        }
    }
    driver->set_up();
    sensor.set_faults(fault.faults);

    std::vector<std::pair<double, double>> samples;  // seconds, MiB
    const double cpu_start = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    const qint64 end_ms = qint64(minutes * 60000.0);
    qint64 next_sample = 0;
    while (clock.elapsed() < end_ms) {
        if (clock.elapsed() >= next_sample) {
            samples.emplace_back(clock.elapsed() / 1000.0, rss_mib());
            if (print_samples) {
                int lines = 0;  // in every log box and text view of the window
                for (const QTextEdit* box : app.ui().findChildren<QTextEdit*>())
                    lines += box->document()->blockCount();
                std::printf("  sample page %d %s %7.1f s %7.2f MiB  %d lines shown\n", page,
                            qPrintable(fault.name), samples.back().first, samples.back().second,
                            lines);
                std::fflush(stdout);
            }
            next_sample += qint64(sample_seconds * 1000.0);
        }
        driver->poke();
        wait_until([] { return false; }, 100);
    }
    samples.emplace_back(clock.elapsed() / 1000.0, rss_mib());
    row.cpu = 100.0 * (cpu_seconds() - cpu_start) / (clock.elapsed() / 1000.0);
    for (const auto& s : samples)
        row.peak = std::max(row.peak, s.second);
    std::vector<std::pair<double, double>> second_half;
    for (const auto& s : samples)
        if (s.first >= minutes * 30.0)
            second_half.push_back(s);
    row.slope = slope(second_half);

    sensor.set_faults({});
    sensor.set_fixed_distance(kEndDistance);
    if (trace)
        trail.add("soak", QStringLiteral("fault cleared"));
    row.usable = driver->end_state(&row.detail);
    if (!row.usable && trace) {
        std::printf("  the latest console and simulator lines of page %d under %s:\n", page,
                    qPrintable(fault.name));
        trail.print();
    }
    return row;
}

// An upgrade with every 10th answer lost, a line that drops after a packet and comes back,
// and a resumed upgrade: the sensor must end with the image's exact SHA-256.
bool resume_scenario() {
    sim::SimConfig config;
    config.baud = 115200;
    sim::SimPty sensor(config);
    if (!sensor.start())
        return false;
    AppFixture app(quiet_console(sensor.slave_path()));
    if (!app.open_port(sensor.slave_path(), QStringLiteral("115200")))
        return false;
    app.go_to_page(4);
    const QByteArray image = image_of(64 * 1024 + 77);
    const QString path = app.dir() + QStringLiteral("/resume.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(image);
    f.close();
    app.ctx().page<UpgradePage>()->set_file_chooser(
        [path](QWidget*, const QString&, const QString&, const QString&) { return path; });
    control<QPushButton>(app, "chooseFileButton")->click();
    control<QRadioButton>(app, "resumeRadio")->setChecked(true);
    sim::SimFaults faults;
    faults.lose_every = 10;
    faults.drop_after_packet = 20;
    sensor.set_faults(faults);
    QElapsedTimer clock;
    clock.start();
    auto* download = control<QPushButton>(app, "downloadButton");
    auto* status = control<QLabel>(app, "downloadStatusLabel");
    download->click();
    const bool dropped =
        wait_until([&] { return sensor.stats().line_dropped; }, 60000) &&
        wait_until([&] { return download->text() == QStringLiteral("下载"); }, 120000);
    const int held = sensor.stats().packets_received;
    std::printf("resume: line dropped %s after %d packets, status \"%s\"\n", dropped ? "yes" : "NO",
                held, qPrintable(status->text()));
    faults.drop_after_packet = 0;  // the line is back; answers are still lost now and then
    sensor.set_faults(faults);
    download->click();
    const bool done =
        wait_until([&] { return status->text() == QStringLiteral("下载成功"); }, 180000);
    const sim::SimStats stats = sensor.stats();
    const bool exact = stats.image_complete && stats.image_sha256 == sha(image);
    std::printf("resume: %s in %.1f s, %d handshakes, %d answers lost, SHA-256 %s  %s\n",
                qPrintable(status->text()), clock.elapsed() / 1000.0, stats.handshakes,
                stats.lost_replies, exact ? "exact" : "DIFFERS", done && exact ? "PASS" : "FAIL");
    std::fflush(stdout);
    return dropped && done && exact;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    Q_INIT_RESOURCE(resource);
    QCommandLineParser parser;
    QCommandLineOption pages_option("pages", "Pages to soak (0-5, comma-separated).", "list",
                                    "0,1,2,3,4,5");
    QCommandLineOption faults_option("faults", "Faults (random,split,noise,lose,corrupt,silent).",
                                     "list", "random,split,noise,lose,corrupt,silent");
    QCommandLineOption minutes_option("minutes", "Minutes per page and fault.", "m", "10");
    QCommandLineOption sample_option("sample-seconds", "Seconds between samples.", "s", "5");
    QCommandLineOption scenario_option("scenario", "Run only this scenario (resume).", "name");
    QCommandLineOption trace_option(
        "trace",
        "Keep the program's console and the simulator's log; print their latest "
        "lines when a page ends unusable.");
    QCommandLineOption samples_option("print-samples",
                                      "Print every sample of resident memory as it is taken.");
    parser.addOptions({pages_option, faults_option, minutes_option, sample_option, scenario_option,
                       trace_option, samples_option});
    parser.addHelpOption();
    parser.process(qapp);

    if (parser.value(scenario_option) == QStringLiteral("resume"))
        return resume_scenario() ? 0 : 1;

    const double minutes = parser.value(minutes_option).toDouble();
    const double sample_seconds = std::max(0.5, parser.value(sample_option).toDouble());
    const QStringList wanted = parser.value(faults_option).split(',', Qt::SkipEmptyParts);
    bool all_pass = true;
    for (const QString& p : parser.value(pages_option).split(',', Qt::SkipEmptyParts)) {
        const int page = p.toInt();
        if (page < 0 || page > 5)
            continue;
        for (const Fault& fault : all_faults()) {
            if (!wanted.contains(fault.name))
                continue;
            const Row row = soak(page, fault, minutes, sample_seconds, parser.isSet(trace_option),
                                 parser.isSet(samples_option));
            print_row(page, fault.name, minutes, row);
            all_pass = all_pass && row.usable && row.slope < 0.02;
        }
    }
    return all_pass ? 0 : 1;
}
