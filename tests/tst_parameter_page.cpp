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
#include "pages/texts.h"
#include "pages/parameters/parameter_status.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

constexpr int kReplyMs = 15000;    // generous: the machine is shared and noisy
constexpr int kTimeOutMs = 40000;  // eleven one-second cycles, with room to spare

QString zh(const char* key) {
    return texts::text_for(QString::fromUtf8(key), texts::kChinese);
}

// A simulated sensor on a new pseudo-terminal and the program with its port open on page 2.
struct Bench {
    sim::SimPty sensor;
    std::unique_ptr<AppFixture> app;

    explicit Bench(const sim::SimConfig& config = sim::SimConfig()) : sensor(config) {
        QString error;
        if (!sensor.start(&error))
            qFatal("simulated sensor: %s", qPrintable(error));
        AppFixture::Options o;
        o.ports = QStringList{sensor.slave_path()};
        app = std::make_unique<AppFixture>(o);
        app->go_to_page(2);
    }
    bool open() { return app->open_port(sensor.slave_path()); }
    MainWindow& ui() { return app->ui(); }
    QString status() { return ui().label_47->text(); }
    bool buttons_idle() {
        return ui().pushButton_32->isEnabled() && ui().pushButton_33->isEnabled() &&
               ui().pushButton_32->text() == zh("确定") &&
               ui().pushButton_33->text() == zh("查询频率");
    }
    bool buttons_disabled() {
        return !ui().pushButton_32->isEnabled() && !ui().pushButton_33->isEnabled();
    }
    // Waits for the status line to read `text`, keeping every line it showed meanwhile.
    bool wait_status(const QString& text, int ms, QStringList* seen = nullptr) {
        return wait_until(
            [&] {
                if (seen && (seen->isEmpty() || seen->last() != status()))
                    *seen << status();
                return status() == text;
            },
            ms);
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
    void cut_off_operations_data();
    void cut_off_operations();
    void closed_port_frequency_buttons_do_nothing();
    void status_line_follows_the_language();
};

// The divider label keeps its layout text until the divider first changes; the idle
// captions and the automatic mode are the page's start.
void TestParameterPage::start_up_and_divider_display() {
    AppFixture app;
    MainWindow& ui = app.ui();
    QCOMPARE(ui.spinBox->value(), 16);
    QVERIFY(ui.radioButton_7->isChecked());
    QCOMPARE(ui.label_46->text(), QStringLiteral("3.00M"));
    QCOMPARE(ui.label_47->text(), zh("状态显示"));
    QCOMPARE(ui.pushButton_3->text(), zh("设置"));
    QCOMPARE(ui.pushButton_32->text(), zh("确定"));
    QCOMPARE(ui.pushButton_33->text(), zh("查询频率"));
    ui.spinBox->setValue(17);
    QCOMPARE(ui.label_46->text(), QStringLiteral("2.82M"));
    ui.spinBox->setValue(16);
    QCOMPARE(ui.label_46->text(), QStringLiteral("3.0M"));
    ui.spinBox->setValue(0);
    QCOMPARE(ui.label_46->text(), QStringLiteral("--"));
    QCOMPARE(app.ctx().parameter_page->machine().divider_copy.load(), 0);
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
    MainWindow& ui = b.ui();
    auto text = [language](const char* key) {
        return texts::text_for(QString::fromUtf8(key), language);
    };
    QVERIFY(b.open());
    // What the language pass leaves on this page.
    ui.language_mode = language;
    ui.pushButton_3->setText(text("设置"));
    ui.pushButton_4->setText(text("设置"));
    ui.comboBox_4->clear();
    ui.comboBox_4->addItems({text("正输出"), text("负输出")});

    ui.lineEdit_3->setText(QStringLiteral(" 1500 "));
    QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
    QCOMPARE(ui.pushButton_3->text(), text("停止"));
    QVERIFY(wait_until([&] { return ui.label_12->text() == text("门限值设置成功"); }, kReplyMs));
    QCOMPARE(ui.pushButton_3->text(), text("设置"));
    QCOMPARE(b.sensor.stats().threshold, 1500);

    ui.comboBox_4->setCurrentIndex(1);
    QTest::mouseClick(ui.pushButton_4, Qt::LeftButton);
    QCOMPARE(ui.label_12->text(), text("设置中..."));
    QVERIFY(wait_until([&] { return ui.label_12->text() == text("输出极性设置成功"); }, kReplyMs));
    QCOMPARE(ui.pushButton_4->text(), text("设置"));
    QCOMPARE(b.sensor.stats().polarity, 0);
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

// A text that is no threshold is refused before anything is sent; a setting the sensor
// never answers runs until the user stops it.
void TestParameterPage::threshold_refused_and_stopped() {
    Bench b;
    MainWindow& ui = b.ui();
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    ui.lineEdit_3->setText(QStringLiteral("12.5"));
    QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
    QCOMPARE(ui.label_12->text(), parameter_status::threshold_refused_text(0));
    QCOMPARE(ui.pushButton_3->text(), zh("设置"));
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
    QTest::qWait(300);
    QCOMPARE(b.sensor.stats().requests, 0);

    ui.lineEdit_3->setText(QStringLiteral("800"));
    QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
    QVERIFY(wait_until([&] { return b.sensor.stats().requests >= 3; }, kReplyMs));
    QCOMPARE(ui.pushButton_3->text(), zh("停止"));
    QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
    QCOMPARE(ui.label_12->text(), zh("已停止"));
    QCOMPARE(ui.pushButton_3->text(), zh("设置"));
    QCOMPARE(b.app->ctx().parameter_page->fields().threshold_flag.load(), 0);
}

// One automatic frame, then one query a second while the sensor selects: the status line
// counts up in tens of per cent and ends with the frequency it settled on.
void TestParameterPage::automatic_selection_shows_rising_percentages() {
    sim::SimConfig config;
    config.select_rounds = 5;
    config.selected_frequency = 282;
    Bench b(config);
    QVERIFY(b.open());
    QTest::mouseClick(b.ui().pushButton_32, Qt::LeftButton);
    QCOMPARE(b.ui().pushButton_32->text(), zh("选频中"));
    QVERIFY(b.buttons_disabled());
    QCOMPARE(b.status(), QStringLiteral("状态显示：选频中"));
    QVERIFY(b.app->console_has(QStringLiteral("选频模式:1")));
    QStringList seen;
    QVERIFY2(b.wait_status(QStringLiteral("状态显示：选频成功当前频率 2.82M"), 30000, &seen),
             qPrintable(seen.join(" | ")));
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
    QTest::newRow("custom 17") << "radioButton_8" << 17 << "状态显示：选频成功当前频率 2.82M";
    QTest::newRow("custom 0 refused by the sensor") << "radioButton_8" << 0 << "状态显示：选频失败";
    QTest::newRow("restore default") << "radioButton_9" << 16 << "状态显示：恢复默认成功";
    QTest::newRow("query") << "pushButton_33" << 16 << "状态显示：查询成功当前频率 3.0M";
}

void TestParameterPage::one_reply_operations() {
    QFETCH(QString, button);
    QFETCH(int, divider);
    QFETCH(QString, status);
    Bench b;
    MainWindow& ui = b.ui();
    QVERIFY(b.open());
    ui.spinBox->setValue(divider);
    if (button == QLatin1String("pushButton_33")) {
        QTest::mouseClick(ui.pushButton_33, Qt::LeftButton);
        QCOMPARE(ui.pushButton_33->text(), zh("查询中"));
        QCOMPARE(b.status(), QStringLiteral("状态显示：查询中"));
    } else {
        ui.findChild<QRadioButton*>(button)->setChecked(true);
        QTest::mouseClick(ui.pushButton_32, Qt::LeftButton);
    }
    QVERIFY(b.buttons_disabled());
    QVERIFY2(b.wait_status(status, kReplyMs), qPrintable(b.status()));
    QVERIFY(b.buttons_idle());
}

// No answer: ten frames a second apart, then the time-out status and usable buttons, for a
// selection and for a query.
void TestParameterPage::silent_sensor_times_out() {
    Bench b;
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    for (QPushButton* start : {b.ui().pushButton_32, b.ui().pushButton_33}) {
        const int before = b.sensor.stats().requests;
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(b.buttons_disabled());
        QVERIFY2(b.wait_status(QStringLiteral("状态显示：传感器没有响应"), kTimeOutMs),
                 qPrintable(b.status()));
        QVERIFY(b.buttons_idle());
        QCOMPARE(b.sensor.stats().requests - before, 10);
    }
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
    MainWindow& ui = b.ui();
    b.sensor.set_silent(true);
    QVERIFY(b.open());
    QTest::mouseClick(ui.pushButton_33, Qt::LeftButton);
    QVERIFY(wait_until([&] { return b.sensor.stats().requests >= 1; }, kReplyMs));
    QVERIFY(b.buttons_disabled());
    if (how == QLatin1String("page")) {
        b.app->go_to_page(0);
        b.app->go_to_page(2);
    } else if (how == QLatin1String("close")) {
        QVERIFY(b.app->close_port());
    } else {
        QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
        QCOMPARE(ui.pushButton_3->text(), zh("停止"));
        QTest::mouseClick(ui.pushButton_3, Qt::LeftButton);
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
    const QString before = b.status();
    QTest::mouseClick(b.ui().pushButton_32, Qt::LeftButton);
    QTest::mouseClick(b.ui().pushButton_33, Qt::LeftButton);
    QCOMPARE(b.status(), before);
    QVERIFY(b.buttons_idle());
    QCOMPARE(b.app->ctx().parameter_page->fields().frequency_flag.load(), 0);
    QCOMPARE(b.app->ctx().send_enabled.load(), 0);
}

// The language pass re-emits the latest values; the slot writes them in the new language.
void TestParameterPage::status_line_follows_the_language() {
    Bench b;
    QVERIFY(b.open());
    QTest::mouseClick(b.ui().pushButton_33, Qt::LeftButton);
    QVERIFY(b.wait_status(QStringLiteral("状态显示：查询成功当前频率 3.0M"), kReplyMs));
    ParameterFields& rx = b.app->ctx().parameter_page->fields();
    b.ui().language_mode = texts::kEnglish;
    emit b.app->ctx().link_signals.frequencyChanged(rx.fre_succ_cnt, rx.fre_fail_cnt, rx.fre_step,
                                            rx.fre_sta, rx.current_fre, rx.fre_run_mode);
    QCOMPARE(b.status(), QStringLiteral("State:Query is successfulFrequency  3.0M"));
    QCOMPARE(b.ui().pushButton_33->text(), QStringLiteral("Fre Query"));
}

QTEST_MAIN(TestParameterPage)
#include "tst_parameter_page.moc"
