// The parameter page in the whole program against the simulated sensor over a
// pseudo-terminal: threshold and polarity settings, every frequency operation to its result,
// the time-out of a silent sensor, and every way an operation can be cut off, each ending
// with usable buttons and a status line that says what happened.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include "app/shell.h"
#include "frames/parameter_frames.h"
#include "pages/parameters/parameter_status.h"
#include "pages/texts.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

constexpr int kReplyMs = 15000;  // generous: the machine is shared and noisy
// The frequency operations' cycle in these tests: they follow the sequence of frames, replies
// and statuses, not its pace (one frame a second in the program; the machine's tests count the
// time-out in cycles), so a tenth of a second keeps ten unanswered frames from taking ten.
constexpr double kFrequencyCycleSeconds = 0.1;
constexpr int kTimeOutMs = 20000;  // eleven cycles, with much room to spare

QString zh(const char* key) {
    return texts::text_for(QString::fromUtf8(key), texts::kChinese);
}

// The page's controls, found by object name.
struct Controls {
    explicit Controls(const AppFixture& app)
        : thresholdEdit(app.find<QLineEdit>("thresholdEdit")),
          setThresholdButton(app.find<QPushButton>("setThresholdButton")),
          polarityBox(app.find<QComboBox>("polarityBox")),
          setPolarityButton(app.find<QPushButton>("setPolarityButton")),
          switchStatusLabel(app.find<QLabel>("switchStatusLabel")),
          autoFrequencyRadio(app.find<QRadioButton>("autoFrequencyRadio")),
          dividerBox(app.find<QSpinBox>("dividerBox")),
          dividerFrequencyLabel(app.find<QLabel>("dividerFrequencyLabel")),
          applyFrequencyButton(app.find<QPushButton>("applyFrequencyButton")),
          queryFrequencyButton(app.find<QPushButton>("queryFrequencyButton")),
          frequencyStatusLabel(app.find<QLabel>("frequencyStatusLabel")) {
        for (QWidget* w :
             {static_cast<QWidget*>(thresholdEdit), static_cast<QWidget*>(setThresholdButton),
              static_cast<QWidget*>(polarityBox), static_cast<QWidget*>(setPolarityButton),
              static_cast<QWidget*>(switchStatusLabel), static_cast<QWidget*>(autoFrequencyRadio),
              static_cast<QWidget*>(dividerBox), static_cast<QWidget*>(dividerFrequencyLabel),
              static_cast<QWidget*>(applyFrequencyButton),
              static_cast<QWidget*>(queryFrequencyButton),
              static_cast<QWidget*>(frequencyStatusLabel)})
            if (!w)
                qFatal("a control of the parameter page is missing");
    }
    QLineEdit* thresholdEdit;
    QPushButton* setThresholdButton;
    QComboBox* polarityBox;
    QPushButton* setPolarityButton;
    QLabel* switchStatusLabel;
    QRadioButton* autoFrequencyRadio;
    QSpinBox* dividerBox;
    QLabel* dividerFrequencyLabel;
    QPushButton* applyFrequencyButton;
    QPushButton* queryFrequencyButton;
    QLabel* frequencyStatusLabel;
};

// Each answer leaves in one write: a late wake-up of the simulator's thread on a loaded
// machine cannot cut one in two at the page's quiet gap. These tests are about the page's
// operations, not about the line's pacing.
sim::SimConfig unpaced(sim::SimConfig config) {
    config.paced_output = false;
    return config;
}

// A simulated sensor on a new pseudo-terminal and the program with its port open on page 2.
struct Bench {
    sim::SimPty sensor;
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<Controls> controls;

    explicit Bench(const sim::SimConfig& config = sim::SimConfig()) : sensor(unpaced(config)) {
        QString error;
        if (!sensor.start(&error))
            qFatal("simulated sensor: %s", qPrintable(error));
        AppFixture::Options o;
        o.ports = QStringList{sensor.slave_path()};
        o.tweak = [](AppEnvironment& env) { env.frequency_cycle_seconds = kFrequencyCycleSeconds; };
        app = std::make_unique<AppFixture>(o);
        app->go_to_page(2);
        controls = std::make_unique<Controls>(*app);
    }
    bool open() { return app->open_port(sensor.slave_path()); }
    WindowControls& ui() { return app->ui(); }
    const Controls& c() const { return *controls; }
    QString status() { return c().frequencyStatusLabel->text(); }
    bool buttons_idle() {
        return c().applyFrequencyButton->isEnabled() && c().queryFrequencyButton->isEnabled() &&
               c().applyFrequencyButton->text() == zh("确定") &&
               c().queryFrequencyButton->text() == zh("查询频率");
    }
    bool buttons_disabled() {
        return !c().applyFrequencyButton->isEnabled() && !c().queryFrequencyButton->isEnabled();
    }
    // Waits for the status line to read `text`.
    bool wait_status(const QString& text, int ms) {
        return wait_until([&] { return status() == text; }, ms);
    }
};

}  // namespace

class TestParameterPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { Q_INIT_RESOURCE(resource); }
    void start_up_and_divider_display();
    void threshold_and_polarity_data();
    void threshold_and_polarity();
    void threshold_refused_and_stopped();
    void automatic_selection_shows_rising_percentages();
    void one_reply_operations_data();
    void one_reply_operations();
    void silent_sensor_times_out();
    void unanswered_requests_counted_beside_the_status();
    void cut_off_operations_data();
    void cut_off_operations();
    void closed_port_frequency_buttons_do_nothing();
    void status_line_follows_the_language();
};

// The divider label keeps its layout text until the divider first changes; the idle
// captions and the automatic mode are the page's start.
void TestParameterPage::start_up_and_divider_display() {
    AppFixture app;
    const Controls c(app);
    QCOMPARE(c.dividerBox->value(), 16);
    QVERIFY(c.autoFrequencyRadio->isChecked());
    QCOMPARE(c.dividerFrequencyLabel->text(), QStringLiteral("3.00M"));
    QCOMPARE(c.frequencyStatusLabel->text(), zh("状态显示"));
    QCOMPARE(c.setThresholdButton->text(), zh("设置"));
    QCOMPARE(c.applyFrequencyButton->text(), zh("确定"));
    QCOMPARE(c.queryFrequencyButton->text(), zh("查询频率"));
    c.dividerBox->setValue(17);
    QCOMPARE(c.dividerFrequencyLabel->text(), QStringLiteral("2.82M"));
    c.dividerBox->setValue(16);
    QCOMPARE(c.dividerFrequencyLabel->text(), QStringLiteral("3.0M"));
    c.dividerBox->setValue(0);
    QCOMPARE(c.dividerFrequencyLabel->text(), QStringLiteral("--"));
    // The copy reaches the machine in the link thread, ahead of anything asked there later.
    ParameterPage* page = app.ctx().page<ParameterPage>();
    QCOMPARE(app.ctx().link->call<int>([page] { return page->machine().divider_copy; }), 0);
}

void TestParameterPage::threshold_and_polarity_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("Chinese") << texts::kChinese;
    QTest::newRow("English") << texts::kEnglish;
}

// The user sets a threshold and the negative polarity; the sensor takes both and the status
// line and captions say so. In English the polarity entries read "High" and "Low".
void TestParameterPage::threshold_and_polarity() {
    QFETCH(int, language);
    Bench b;
    const Controls& c = b.c();
    auto text = [language](const char* key) {
        return texts::text_for(QString::fromUtf8(key), language);
    };
    QVERIFY(b.open());
    // What the language pass leaves on this page.
    b.ui().language_mode = language_of_number(language);
    c.setThresholdButton->setText(text("设置"));
    c.setPolarityButton->setText(text("设置"));
    c.polarityBox->clear();
    c.polarityBox->addItems({text("正输出"), text("负输出")});

    c.thresholdEdit->setText(QStringLiteral(" 1500 "));
    QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    QCOMPARE(c.setThresholdButton->text(), text("停止"));
    QVERIFY(wait_until([&] { return c.switchStatusLabel->text() == text("门限值设置成功"); },
                       kReplyMs));
    QCOMPARE(c.setThresholdButton->text(), text("设置"));
    QCOMPARE(b.sensor.stats().threshold, 1500);

    c.polarityBox->setCurrentIndex(1);
    QTest::mouseClick(c.setPolarityButton, Qt::LeftButton);
    QCOMPARE(c.switchStatusLabel->text(), text("设置中..."));
    QVERIFY(wait_until([&] { return c.switchStatusLabel->text() == text("输出极性设置成功"); },
                       kReplyMs));
    QCOMPARE(c.setPolarityButton->text(), text("设置"));
    QCOMPARE(b.sensor.stats().polarity, 0);
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

// A text that is no threshold is refused before anything is sent; a setting the sensor
// never answers runs until the user stops it.
void TestParameterPage::threshold_refused_and_stopped() {
    Bench b;
    const Controls& c = b.c();
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    c.thresholdEdit->setText(QStringLiteral("12.5"));
    QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    QCOMPARE(c.switchStatusLabel->text(), parameter_status::threshold_refused_text(0));
    QCOMPARE(c.setThresholdButton->text(), zh("设置"));
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().requests, 0);

    c.thresholdEdit->setText(QStringLiteral("800"));
    QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    QVERIFY(wait_until([&] { return b.sensor.stats().requests >= 3; }, kReplyMs));
    QCOMPARE(c.setThresholdButton->text(), zh("停止"));
    QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    QCOMPARE(c.switchStatusLabel->text(), zh("已停止"));
    QCOMPARE(c.setThresholdButton->text(), zh("设置"));
    ParameterPage* page = b.app->ctx().page<ParameterPage>();
    QCOMPARE(
        b.app->ctx().link->call<bool>([page] { return page->machine().cycle().frame.isEmpty(); }),
        true);  // no setting runs: a cycle sends nothing
}

// One automatic frame, then one query a second while the sensor selects: the status line
// counts up in tens of per cent and ends with the frequency it settled on.
void TestParameterPage::automatic_selection_shows_rising_percentages() {
    sim::SimConfig config;
    config.select_rounds = 5;
    config.selected_frequency = 282;
    Bench b(config);
    const Controls& c = b.c();
    QVERIFY(b.open());
    QTest::mouseClick(c.applyFrequencyButton, Qt::LeftButton);
    QCOMPARE(c.applyFrequencyButton->text(), zh("选频中"));
    QVERIFY(b.buttons_disabled());
    QCOMPARE(b.status(), QStringLiteral("状态显示：选频中"));
    QVERIFY(b.app->console_has(QStringLiteral("选频模式:1")));
    // Every line the status shows, taken as each result arrives (after the page's own slot
    // has shown it), so that a busy GUI thread that shows several results in one pass of its
    // event loop loses none of them.
    QStringList seen;
    QObject recorder;
    QObject::connect(
        b.app->ctx().page<ParameterPage>(), &ParameterPage::frequencyChanged, &recorder,
        [&] { seen << b.status(); }, Qt::QueuedConnection);
    QVERIFY2(b.wait_status(QStringLiteral("状态显示：选频成功当前频率 2.82M"), 30000),
             qPrintable(seen.join(" | ")));
    QVERIFY(wait_until([&] { return seen.contains(b.status()); }));
    const QStringList percentages{"状态显示：选频中 0%", "状态显示：选频中 20%",
                                  "状态显示：选频中 40%", "状态显示：选频中 60%",
                                  "状态显示：选频中 80%"};
    int at = 0;
    for (const QString& line : seen)
        if (at < percentages.size() && line == percentages[at])
            ++at;
    QVERIFY2(at == percentages.size(), qPrintable(seen.join(" | ")));
    QVERIFY(b.buttons_idle());
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
    QVERIFY(b.app->console_has(QStringLiteral("成功：10 失败：0 步骤：0 状态：1 当前频率：282")));
}

void TestParameterPage::one_reply_operations_data() {
    QTest::addColumn<QString>("button");  // radio button, or the query button
    QTest::addColumn<int>("divider");
    QTest::addColumn<QString>("status");
    QTest::newRow("custom 17") << "customFrequencyRadio" << 17
                               << "状态显示：选频成功当前频率 2.82M";
    QTest::newRow("custom 0 refused by the sensor")
        << "customFrequencyRadio" << 0 << "状态显示：选频失败";
    QTest::newRow("restore default") << "restoreDefaultRadio" << 16 << "状态显示：恢复默认成功";
    QTest::newRow("query") << "queryFrequencyButton" << 16 << "状态显示：查询成功当前频率 3.0M";
}

void TestParameterPage::one_reply_operations() {
    QFETCH(QString, button);
    QFETCH(int, divider);
    QFETCH(QString, status);
    Bench b;
    const Controls& c = b.c();
    QVERIFY(b.open());
    c.dividerBox->setValue(divider);
    if (button == QLatin1String("queryFrequencyButton")) {
        QTest::mouseClick(c.queryFrequencyButton, Qt::LeftButton);
        QCOMPARE(c.queryFrequencyButton->text(), zh("查询中"));
        QCOMPARE(b.status(), QStringLiteral("状态显示：查询中"));
    } else {
        b.app->find<QRadioButton>(button)->setChecked(true);
        QTest::mouseClick(c.applyFrequencyButton, Qt::LeftButton);
    }
    QVERIFY(b.buttons_disabled());
    QVERIFY2(b.wait_status(status, kReplyMs), qPrintable(b.status()));
    QVERIFY(b.buttons_idle());
}

// No answer: ten frames a cycle apart, then the time-out status and usable buttons, for a
// selection and for a query.
void TestParameterPage::silent_sensor_times_out() {
    // Every byte the sensor heard. Counted in frames rather than in the sensor's requests: a
    // simulator thread that wakes late on a loaded machine hears two frames as one burst.
    std::mutex mutex;
    QByteArray heard;
    Bench b;
    const Controls& c = b.c();
    b.sensor.set_log_sink([&](double, const QString& line) {
        if (!line.startsWith(QStringLiteral("RX ")))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        heard += QByteArray::fromHex(line.mid(3).toLatin1());
    });
    auto frames_heard = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size() / parameter_frames::frequency_mode_frame(1, 16).size();
    };
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    for (QPushButton* start : {c.applyFrequencyButton, c.queryFrequencyButton}) {
        const int before = frames_heard();
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(b.buttons_disabled());
        QVERIFY2(b.wait_status(QStringLiteral("状态显示：传感器没有响应"), kTimeOutMs),
                 qPrintable(b.status()));
        QVERIFY(b.buttons_idle());
        // The tenth frame may still be on its way to the sensor.
        QVERIFY(wait_until([&] { return frames_heard() - before >= 10; }, kReplyMs));
        QCOMPARE(frames_heard() - before, 10);
    }
}

// A setting and a frequency operation against a silent sensor: the count of unanswered
// requests climbs beside the status line, which keeps its own text; the sensor answering
// again ends the setting and the count goes.
void TestParameterPage::unanswered_requests_counted_beside_the_status() {
    Bench b;
    const Controls& c = b.c();
    ParameterPage& page = *b.app->ctx().page<ParameterPage>();
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    QVERIFY(page.switch_unanswered_text().isEmpty());
    QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    const QRegularExpression counted(QStringLiteral("^未应答：(\\d+)$"));
    auto count = [&](const QString& text) {
        const QRegularExpressionMatch m = counted.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    QVERIFY2(wait_until([&] { return count(page.switch_unanswered_text()) >= 3; }, kReplyMs),
             qPrintable(page.switch_unanswered_text()));
    QCOMPARE(c.switchStatusLabel->text(), zh("设置中..."));
    b.ui().englishRadio->click();
    QVERIFY2(page.switch_unanswered_text().startsWith(QStringLiteral("unanswered: ")),
             qPrintable(page.switch_unanswered_text()));
    b.ui().chineseRadio->click();
    b.sensor.set_silent(false);
    QVERIFY(wait_until([&] { return c.switchStatusLabel->text() == zh("门限值设置成功"); },
                       kReplyMs));
    QVERIFY(wait_until([&] { return page.switch_unanswered_text().isEmpty(); }, kReplyMs));

    b.sensor.set_silent(true);
    QTest::mouseClick(c.queryFrequencyButton, Qt::LeftButton);
    QVERIFY2(wait_until([&] { return count(page.frequency_unanswered_text()) >= 2; }, kReplyMs),
             qPrintable(page.frequency_unanswered_text()));
    // The time-out's own status says it all; the count goes with the operation.
    QVERIFY2(b.wait_status(QStringLiteral("状态显示：传感器没有响应"), kTimeOutMs),
             qPrintable(b.status()));
    QVERIFY(wait_until([&] { return page.frequency_unanswered_text().isEmpty(); }, kReplyMs));
}

void TestParameterPage::cut_off_operations_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("page left and entered again") << "page";
    QTest::newRow("port closed") << "close";
    QTest::newRow("switch-output setting stopped") << "setting";
}

// An operation that can no longer end by itself ends at once with "已停止" and usable
// buttons.
void TestParameterPage::cut_off_operations() {
    QFETCH(QString, how);
    Bench b;
    const Controls& c = b.c();
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    QTest::mouseClick(c.queryFrequencyButton, Qt::LeftButton);
    QVERIFY(wait_until([&] { return b.sensor.stats().requests >= 1; }, kReplyMs));
    QVERIFY(b.buttons_disabled());
    if (how == QLatin1String("page")) {
        b.app->go_to_page(0);
        b.app->go_to_page(2);
    } else if (how == QLatin1String("close")) {
        QVERIFY(b.app->close_port());
    } else {
        QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
        QCOMPARE(c.setThresholdButton->text(), zh("停止"));
        QTest::mouseClick(c.setThresholdButton, Qt::LeftButton);
    }
    QVERIFY2(b.wait_status(QStringLiteral("状态显示：已停止"), 3000), qPrintable(b.status()));
    QVERIFY(b.buttons_idle());
    // Nothing more is sent for it, and no late time-out overwrites the line.
    const int requests = b.sensor.stats().requests;
    QTest::qWait(1500);
    QCOMPARE(b.status(), QStringLiteral("状态显示：已停止"));
    if (how != QLatin1String("close"))
        QCOMPARE(b.sensor.stats().requests, requests);
}

void TestParameterPage::closed_port_frequency_buttons_do_nothing() {
    Bench b;
    const Controls& c = b.c();
    const QString before = b.status();
    QTest::mouseClick(c.applyFrequencyButton, Qt::LeftButton);
    QTest::mouseClick(c.queryFrequencyButton, Qt::LeftButton);
    QCOMPARE(b.status(), before);
    QVERIFY(b.buttons_idle());
    QVERIFY(!b.app->ctx().page<ParameterPage>()->shown_frequency().running);
    QCOMPARE(b.app->ctx().page<ParameterPage>()->cycle_seconds(0),
             0.1);  // no operation has started
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

// The language pass re-emits the latest values; the slot writes them in the new language.
void TestParameterPage::status_line_follows_the_language() {
    Bench b;
    const Controls& c = b.c();
    QVERIFY(b.open());
    QTest::mouseClick(c.queryFrequencyButton, Qt::LeftButton);
    QVERIFY(b.wait_status(QStringLiteral("状态显示：查询成功当前频率 3.0M"), kReplyMs));
    b.ui().language_mode = Language::English;
    ParameterPage* page = b.app->ctx().page<ParameterPage>();
    emit page->frequencyChanged(page->shown_frequency());
    QCOMPARE(b.status(), QStringLiteral("State:Query is successfulFrequency  3.0M"));
    QCOMPARE(c.queryFrequencyButton->text(), QStringLiteral("Fre Query"));
}

QTEST_MAIN(TestParameterPage)
#include "tst_parameter_page.moc"
