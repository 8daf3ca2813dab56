// The register page in the whole program: the model editor (plus, minus, set, save, cancel,
// refused names), the model box, loading a model into the table, the write dialog, and the
// registers of the simulated sensor read and written over a pseudo-terminal.
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "frames/frames.h"
#include "pages/modbus/modbus_model.h"
#include "pages/texts.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"
#include "support/line_timing.h"

namespace {

using PollState = ModbusPoller::PollState;

constexpr int kLineMs = 15000;  // generous: the machine is shared and noisy

QStringList box_items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QString cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The page's controls, by object name.
QComboBox* model_box(AppFixture& app) {
    return app.find<QComboBox>(QStringLiteral("modelBox"));
}

QTableWidget* register_table(AppFixture& app) {
    return app.find<QTableWidget>(QStringLiteral("registerTable"));
}

void pick(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Every file under `dir`, relative to it.
QStringList files_under(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Saves the editor's current rows under `name` through the model box's add entry, as a user
// does. Returns the text of the warning dialog if one came up.
QString save_through_editor(AppFixture& app, const QString& name) {
    ModelEditorDialog& editor = app.ctx().page<ModbusPage>()->model_editor();
    QString warning;
    auto done = answer_next_modal([&](QWidget* modal) {
        QVERIFY(modal == &editor);
        named_control<QLineEdit>(editor, "saveNameEdit")->setText(name);
        // Only the warning dialog is answered here, and only while the save runs.
        PortWarningDialog& port_warning = app.ctx().port_warning;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (QApplication::activeModalWidget() == &port_warning) {
                warning = port_warning.findChild<QLabel*>(QStringLiteral("warningLabel"))->text();
                port_warning.findChild<QPushButton*>(QStringLiteral("warningOkButton"))->click();
            }
        });
        watch.start();
        named_control<QPushButton>(editor, "saveModelButton")->click();
        if (editor.isVisible())
            named_control<QPushButton>(editor, "cancelEditorButton")
                ->click();  // refused: the user cancels
    });
    pick(model_box(app), model_box(app)->count() - 1);
    [&] { QVERIFY(wait_until([&] { return *done; })); }();
    return warning;
}

// The rows of the editor's defaults saved as ./setup/__ABC__.inf and chosen in the box.
void load_default_model(AppFixture& app) {
    QVERIFY(modbus_model::write_model(
        QStringLiteral("./setup/__ABC__.inf"), 3,
        {{QStringLiteral("只读"), QStringLiteral("100"), QStringLiteral("处理值")},
         {QStringLiteral("只读"), QStringLiteral("101"), QStringLiteral("实时值")},
         {QStringLiteral("读写"), QStringLiteral("200"), QStringLiteral("从机地址")}},
        nullptr));
    ModelList& models = app.ctx().page<ModbusPage>()->models();
    models.scan_models();
    models.refill_box();
    pick(model_box(app), 0);
}

// A single-wire line whose echo takes as long as the test wants: while `hold` is set, the echo
// wait of a send blocks (a slow line holds it for up to 50 ms plus twice the line time), then
// the echo arrives whole. Every frame written is kept.
struct SlowLine {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool given_up = false;  // holding is over for good (the test got stuck behind a send)
    int held_sends = 0;     // sends waiting for their echo right now
    QList<QByteArray> written;

    void set_hold(bool on) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            hold = on && !given_up;
        }
        changed.notify_all();
    }
    void give_up() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            given_up = true;
            hold = false;
        }
        changed.notify_all();
    }
    // Waits (without running the GUI thread's events) until a send waits for its echo.
    bool wait_for_held_send(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [this] {
            return held_sends > 0 || given_up;
        }) && !given_up;
    }
    bool send_still_held() {
        std::lock_guard<std::mutex> lock(mutex);
        return hold && held_sends > 0;
    }
    int count(const QByteArray& frame) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(written.count(frame));
    }
};

class SlowLineBackend : public SerialBackend {
  public:
    explicit SlowLineBackend(std::shared_ptr<SlowLine> line) : line_(std::move(line)) {}
    bool open(const PortSettings& s, PortOpenResult*) override {
        name_ = s.name;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    QString port_name() const override { return name_; }
    qint32 baud_rate() const override { return 9600; }
    PortSettings reported_settings() const override { return {}; }
    qint64 bytes_available() override { return echo_ready_ ? echo_.size() : 0; }
    QByteArray read_all(bool*) override { return take(echo_.size()); }
    QByteArray read(qint64 count, bool*) override { return take(count); }
    qint64 write(const QByteArray& bytes) override {
        std::lock_guard<std::mutex> lock(line_->mutex);
        line_->written << bytes;
        echo_ = bytes;
        echo_ready_ = false;
        return bytes.size();
    }
    bool wait_for_ready_read(int) override {
        std::unique_lock<std::mutex> lock(line_->mutex);
        if (line_->hold) {
            ++line_->held_sends;
            line_->changed.notify_all();
            line_->changed.wait(lock, [this] { return !line_->hold; });
            --line_->held_sends;
        }
        echo_ready_ = !echo_.isEmpty();
        return echo_ready_;
    }
    bool clear_input() override {
        echo_.clear();
        echo_ready_ = false;
        return true;
    }

  private:
    QByteArray take(qint64 count) {
        if (!echo_ready_)
            return {};
        const QByteArray out = echo_.left(static_cast<int>(count));
        echo_.remove(0, static_cast<int>(count));
        return out;
    }

    std::shared_ptr<SlowLine> line_;
    QString name_;
    bool open_ = false;
    QByteArray echo_;
    bool echo_ready_ = false;
};

// Ends holding after `ms` (or at the end of the test), so that a test stuck behind a held
// send fails instead of hanging.
class LetGo {
  public:
    LetGo(std::shared_ptr<SlowLine> line, int ms)
        : line_(std::move(line)), watchdog_([this, ms] {
              std::unique_lock<std::mutex> lock(mutex_);
              cancel_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
              line_->give_up();
          }) {}
    ~LetGo() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cancel_.notify_all();
        watchdog_.join();
    }

  private:
    std::shared_ptr<SlowLine> line_;
    std::mutex mutex_;
    std::condition_variable cancel_;
    bool done_ = false;
    std::thread watchdog_;
};

// The default model read from `port` on the register page. The period is the reply time-out: a
// reply later than it would be taken for the next register's. An answered request lets the next
// one go at once, so a period far beyond the 8 + 7 bytes' line time costs nothing. False when the
// port did not open.
bool poll_default_model(AppFixture& app, const QString& port) {
    load_default_model(app);
    app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))
        ->setText(QString::number(line_margin_ms(8 + 7, 9600)));
    app.go_to_page(1);
    return app.open_port(port);
}

}  // namespace

class TstModbusPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void empty_folder_offers_only_the_add_entry();
    void editor_saves_a_model_that_loads();
    void saving_under_an_existing_name_lists_it_once();
    void refused_names_write_nothing_data();
    void refused_names_write_nothing();
    void editor_row_buttons();
    void cancel_leaves_the_page_as_it_was();
    void loading_shows_bad_register_numbers_and_clears_old_values();
    void write_dialog_refuses_values_that_do_not_fit();
    void double_click_opens_only_written_values_of_rw_rows();
    void registers_read_and_written_on_the_simulator();
    void a_silent_sensor_greys_its_rows_until_it_answers();
    void write_dialog_does_not_wait_for_a_slow_single_wire_send();
    void a_refused_write_says_why_in_the_dialog_data();
    void a_refused_write_says_why_in_the_dialog();
};

void TstModbusPage::initTestCase() {
    Q_INIT_RESOURCE(resource);
}

void TstModbusPage::empty_folder_offers_only_the_add_entry() {
    AppFixture app;
    QCOMPARE(box_items(model_box(app)), QStringList{QStringLiteral("添加型号")});
    QCOMPARE(register_table(app)->rowCount(), 0);
}

// The editor's defaults saved as ABC: the file, the box (model, then the add entry), the
// table, and the polling list the link thread reads.
void TstModbusPage::editor_saves_a_model_that_loads() {
    AppFixture app;
    app.go_to_page(1);
    QCOMPARE(save_through_editor(app, QStringLiteral("ABC")), QString());
    QVERIFY(QFile::exists(QStringLiteral("setup/__ABC__.inf")));
    QComboBox* box = model_box(app);
    QTableWidget* table = register_table(app);
    QCOMPARE(box_items(box), QStringList({"ABC", "添加型号"}));
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(app.ctx().page<ModbusPage>()->models().model_name, QStringLiteral("ABC"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(cell(table, 0, 0), QStringLiteral("100"));
    QCOMPARE(cell(table, 2, 0), QStringLiteral("200"));
    QCOMPARE(cell(table, 2, 1), QStringLiteral("从机地址"));
    QCOMPARE(table->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
    const ModbusPoller state = app.ctx().page<ModbusPage>()->state();
    QCOMPARE(int(state.polling.size()), 3);
    QCOMPARE(*state.polling[1].register_text, QStringLiteral("101"));
    QCOMPARE(state.polling[2].access, QStringLiteral("读写"));

    // The new model survives a rebuild of the box in the other language.
    app.ui().language_mode = Language::English;
    app.ctx().page<ModbusPage>()->models().refill_box();
    QCOMPARE(box_items(box), QStringList({"ABC", "Add Model"}));
    QCOMPARE(box->currentIndex(), 0);
}

void TstModbusPage::saving_under_an_existing_name_lists_it_once() {
    AppFixture app;
    QCOMPARE(save_through_editor(app, QStringLiteral("ABC")), QString());
    ModelEditorDialog& editor = app.ctx().page<ModbusPage>()->model_editor();
    named_control<QPushButton>(editor, "addRowButton")->click();  // a fourth row
    named_control<QTableWidget>(editor, "modelRegisterTable")
        ->setItem(3, 0, new QTableWidgetItem(QStringLiteral("RW")));
    named_control<QTableWidget>(editor, "modelRegisterTable")
        ->setItem(3, 1, new QTableWidgetItem(QStringLiteral("201")));
    QCOMPARE(save_through_editor(app, QStringLiteral(" ABC ")), QString());
    QCOMPARE(box_items(model_box(app)), QStringList({"ABC", "添加型号"}));
    QCOMPARE(register_table(app)->rowCount(), 4);
    QCOMPARE(cell(register_table(app), 3, 0), QStringLiteral("201"));
    QCOMPARE(files_under(app.dir()), QStringList{QStringLiteral("setup/__ABC__.inf")});
}

void TstModbusPage::refused_names_write_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");
    const QString fill = QStringLiteral("请填写保存名称");
    const QString bad = QStringLiteral("保存名称无效");
    QTest::newRow("empty") << "" << fill;
    QTest::newRow("blanks") << "   " << fill;
    QTest::newRow("parent folder") << "../../escaped" << bad;
    QTest::newRow("sub folder") << "a/b" << bad;
    QTest::newRow("absolute") << "/tmp/escaped" << bad;
    QTest::newRow("backslash") << "..\\x" << bad;
    QTest::newRow("control character") << "a\x01" << bad;
}

// A name that is empty, leaves ./setup or is no file name: the warning, and no file at all.
void TstModbusPage::refused_names_write_nothing() {
    QFETCH(QString, name);
    QFETCH(QString, warning);
    AppFixture app;
    QCOMPARE(save_through_editor(app, name), warning);
    QCOMPARE(files_under(app.dir()), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped")));
    QCOMPARE(box_items(model_box(app)), QStringList{QStringLiteral("添加型号")});
}

// Plus and minus stop at 99 and 1, an empty box counts as 0 (plus) or 1 (minus), set allows 0,
// and rows keep their cells.
void TstModbusPage::editor_row_buttons() {
    AppFixture app;
    ModelEditorDialog& e = app.ctx().page<ModbusPage>()->model_editor();
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 3);
    named_control<QPushButton>(e, "addRowButton")->click();
    QCOMPARE(named_control<QLineEdit>(e, "registerCountEdit")->text(), QStringLiteral("4"));
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 4);
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->item(2, 1)->text(),
             QStringLiteral("200"));
    QVERIFY(!named_control<QTableWidget>(e, "modelRegisterTable")->item(3, 1));
    named_control<QLineEdit>(e, "registerCountEdit")->setText(QStringLiteral("99"));
    named_control<QPushButton>(e, "addRowButton")->click();
    QCOMPARE(named_control<QLineEdit>(e, "registerCountEdit")->text(), QStringLiteral("99"));
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 99);
    named_control<QLineEdit>(e, "registerCountEdit")->setText(QStringLiteral("1"));
    named_control<QPushButton>(e, "removeRowButton")->click();
    QCOMPARE(named_control<QLineEdit>(e, "registerCountEdit")->text(), QStringLiteral("1"));
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 1);
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->item(0, 1)->text(),
             QStringLiteral("100"));
    named_control<QLineEdit>(e, "registerCountEdit")->clear();
    named_control<QPushButton>(e, "removeRowButton")->click();
    QCOMPARE(named_control<QLineEdit>(e, "registerCountEdit")->text(), QStringLiteral("1"));
    named_control<QLineEdit>(e, "registerCountEdit")->clear();
    named_control<QPushButton>(e, "addRowButton")->click();
    QCOMPARE(named_control<QLineEdit>(e, "registerCountEdit")->text(), QStringLiteral("1"));
    named_control<QLineEdit>(e, "registerCountEdit")->setText(QStringLiteral("0"));
    named_control<QPushButton>(e, "applyCountButton")->click();
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 0);
    named_control<QLineEdit>(e, "registerCountEdit")->clear();
    named_control<QPushButton>(e, "applyCountButton")->click();
    QCOMPARE(named_control<QTableWidget>(e, "modelRegisterTable")->rowCount(), 1);
    // An empty count saves nothing and shows nothing.
    named_control<QLineEdit>(e, "registerCountEdit")->clear();
    named_control<QLineEdit>(e, "saveNameEdit")->setText(QStringLiteral("X"));
    named_control<QPushButton>(e, "saveModelButton")->click();
    QCOMPARE(files_under(app.dir()), QStringList());
}

void TstModbusPage::cancel_leaves_the_page_as_it_was() {
    AppFixture app;
    load_default_model(app);
    QComboBox* box = model_box(app);
    auto done = answer_next_modal([&](QWidget*) {
        named_control<QLineEdit>(app.ctx().page<ModbusPage>()->model_editor(), "saveNameEdit")
            ->setText(QStringLiteral("never"));
        named_control<QPushButton>(app.ctx().page<ModbusPage>()->model_editor(),
                                   "cancelEditorButton")
            ->click();
    });
    pick(box, box->count() - 1);
    QVERIFY(wait_until([&] { return *done; }));
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(register_table(app)->rowCount(), 3);
    QCOMPARE(int(app.ctx().page<ModbusPage>()->state().polling.size()), 3);
    QCOMPARE(files_under(app.dir()), QStringList{QStringLiteral("setup/__ABC__.inf")});
}

// A register number that is not hexadecimal keeps its row, turns red and is reported; values
// of the model shown before are cleared.
void TstModbusPage::loading_shows_bad_register_numbers_and_clears_old_values() {
    AppFixture app;
    load_default_model(app);
    app.ctx().page<ModbusPage>()->show_register_value(0, 2, QStringLiteral("1234"));
    QVERIFY(modbus_model::write_model(QStringLiteral("./setup/__BAD__.inf"), 2,
                                      {{QString(), QStringLiteral("12G"), QStringLiteral("x")},
                                       {QString(), QStringLiteral("10"), QStringLiteral("y")}},
                                      nullptr));
    ModelList& models = app.ctx().page<ModbusPage>()->models();
    models.scan_models();
    models.refill_box();
    QCOMPARE(box_items(model_box(app)), QStringList({"ABC", "BAD", "添加型号"}));
    pick(model_box(app), 1);
    QTableWidget* t = register_table(app);
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(cell(t, 0, 0), QStringLiteral("12G"));
    QCOMPARE(t->item(0, 0)->foreground().color(), QColor(Qt::red));
    QVERIFY(!t->item(0, 0)->toolTip().isEmpty());
    QCOMPARE(cell(t, 0, 2), QString());
    QVERIFY(app.console_has(QStringLiteral("寄存器地址无效：第1行 12G")));

    // A file without a readable row count empties the table.
    QFile f(QStringLiteral("./setup/__BAD__.inf"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[General]\nrow=many\n");
    f.close();
    pick(model_box(app), 1);
    QCOMPARE(t->rowCount(), 0);
    QVERIFY(app.ctx().page<ModbusPage>()->state().polling.empty());
}

// A value that does not fit a register is refused in the status text and nothing changes;
// closing the dialog resumes reading.
void TstModbusPage::write_dialog_refuses_values_that_do_not_fit() {
    AppFixture app;
    app.go_to_page(1);
    load_default_model(app);
    ModbusPage& page = *app.ctx().page<ModbusPage>();
    RegisterWriteDialog& dialog = app.ctx().page<ModbusPage>()->write_dialog();
    page.show_register_value(2, 2, QStringLiteral("5"));
    PollState state_while_open = PollState::Reading;
    int flag_while_open = -1;
    QString status;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        QCOMPARE(named_control<QLineEdit>(dialog, "writeValueEdit")->text(), QStringLiteral("5"));
        QCOMPARE(named_control<QLabel>(dialog, "writeStatusLabel")->text(), QString());
        named_control<QLineEdit>(dialog, "writeValueEdit")->setText(QStringLiteral("70000"));
        named_control<QPushButton>(dialog, "writeSendButton")->click();
        status = named_control<QLabel>(dialog, "writeStatusLabel")->text();
        state_while_open = page.state().poll_state;
        flag_while_open = app.ctx().send_enabled.load();
    });
    QTableWidget* t = register_table(app);
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }));
    QCOMPARE(status, QStringLiteral("值 -32768 ~ 65535"));
    QCOMPARE(state_while_open, PollState::Paused);
    QCOMPARE(flag_while_open, 0);
    QCOMPARE(page.state().poll_state, PollState::Reading);
    QCOMPARE(page.state().row_index, 2);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
}

void TstModbusPage::double_click_opens_only_written_values_of_rw_rows() {
    AppFixture app;
    app.go_to_page(1);
    load_default_model(app);
    ModbusPage& page = *app.ctx().page<ModbusPage>();
    page.show_register_value(0, 2, QStringLiteral("1234"));
    QTableWidget* t = register_table(app);
    for (const auto& [row, column] : {std::pair{0, 2}, {2, 2}, {2, 0}, {2, 1}}) {
        emit t->doubleClicked(t->model()->index(row, column));
        QVERIFY(!app.ctx().page<ModbusPage>()->write_dialog().isVisible());
        QCOMPARE(page.state().poll_state, PollState::Reading);
    }
}

// The whole path against the simulated sensor: the model's registers fill with the sensor's
// values; a written value reaches the sensor's register, the echo closes the dialog and the
// register is read back.
void TstModbusPage::registers_read_and_written_on_the_simulator() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    // An answer leaves in one write, so that a late wake-up of the simulator's thread cannot
    // cut it in two at the quiet gap.
    config.paced_output = false;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    QVERIFY(poll_default_model(app, sensor.slave_path()));
    QTableWidget* t = register_table(app);
    // A request without an answer in time leaves its row empty until the next pass.
    QVERIFY(wait_until(
        [&] {
            return !cell(t, 0, 2).isEmpty() && !cell(t, 1, 2).isEmpty() && !cell(t, 2, 2).isEmpty();
        },
        kLineMs));
    QCOMPARE(cell(t, 0, 2), QStringLiteral("1234"));
    QCOMPARE(cell(t, 1, 2), QStringLiteral("1234"));
    QCOMPARE(cell(t, 2, 2), QStringLiteral("1"));
    QCOMPARE(t->item(0, 2)->textAlignment(), int(Qt::AlignCenter));

    RegisterWriteDialog& dialog = app.ctx().page<ModbusPage>()->write_dialog();
    QString shown_while_sending;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        named_control<QLineEdit>(dialog, "writeValueEdit")->setText(QStringLiteral("-1"));
        named_control<QPushButton>(dialog, "writeSendButton")->click();
        // The echo closes the dialog.
        QVERIFY(wait_until([&] { return !dialog.isVisible(); }, kLineMs));
        shown_while_sending = named_control<QLabel>(dialog, "writeStatusLabel")->text();
    });
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }, kLineMs));
    QCOMPARE(shown_while_sending, QStringLiteral("发送中..."));
    QCOMPARE(cell(t, 2, 2), QStringLiteral("65535"));
    QCOMPARE(sensor.stats().registers.at(0x0200), 0xFFFF);
    QCOMPARE(app.ctx().page<ModbusPage>()->state().poll_state, PollState::Reading);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
    // Reading goes on after the write.
    delete t->takeItem(0, 2);
    QVERIFY(wait_until([&] { return cell(t, 0, 2) == QStringLiteral("1234"); }, kLineMs));
    QVERIFY(app.close_port());
}

// A sensor that stops answering: every row greys, keeps its last value, and its tooltip names the
// time of that value (in the window's language); the sensor answering again clears the mark.
void TstModbusPage::a_silent_sensor_greys_its_rows_until_it_answers() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    config.paced_output = false;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    QVERIFY(poll_default_model(app, sensor.slave_path()));
    ModbusPage& page = *app.ctx().page<ModbusPage>();
    QTableWidget* t = register_table(app);
    auto all = [&](bool stale) {
        for (int row = 0; row < 3; ++row)
            if (page.row_stale(row) != stale || cell(t, row, 2).isEmpty())
                return false;
        return true;
    };
    QVERIFY(wait_until([&] { return all(false); }, kLineMs));
    QVERIFY(t->item(0, 2)->toolTip().isEmpty());
    const QBrush live = t->item(0, 1)->foreground();

    sensor.set_silent(true);
    QVERIFY(wait_until([&] { return all(true); }, kLineMs));
    const QRegularExpression chinese(QStringLiteral("^自 \\d\\d:\\d\\d:\\d\\d 起无应答$"));
    const QColor grey = t->palette().color(QPalette::Disabled, QPalette::Text);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QVERIFY2(chinese.match(t->item(row, column)->toolTip()).hasMatch(),
                     qPrintable(t->item(row, column)->toolTip()));
            QCOMPARE(t->item(row, column)->foreground().color(), grey);
        }
    }
    QCOMPARE(cell(t, 0, 2), QStringLiteral("1234"));  // the old value stays, greyed
    app.ui().englishRadio->click();
    QVERIFY(QRegularExpression(QStringLiteral("^no answer since \\d\\d:\\d\\d:\\d\\d$"))
                .match(t->item(1, 1)->toolTip())
                .hasMatch());

    sensor.set_silent(false);
    QVERIFY(wait_until([&] { return all(false); }, kLineMs));
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QVERIFY(t->item(row, column)->toolTip().isEmpty());
            QCOMPARE(t->item(row, column)->foreground(), live);
        }
    }
    QVERIFY(app.close_port());
}

// With single-wire on, a send waits for its echo. The write dialog (open, send, close) works
// on the page's state while a send of the page is still waiting, and the write then goes out
// and is repeated while no echo of the sensor comes.
void TstModbusPage::write_dialog_does_not_wait_for_a_slow_single_wire_send() {
    auto line = std::make_shared<SlowLine>();
    AppFixture::Options o;
    o.ports = QStringList{QStringLiteral("slow0")};
    o.tweak = [line](AppEnvironment& env) {
        env.backend_factory = [line] { return std::make_unique<SlowLineBackend>(line); };
    };
    AppFixture app(o);
    app.ui().singleWireBox->setChecked(true);
    QVERIFY(app.ctx().single_wire.get());
    load_default_model(app);
    app.find<QLineEdit>(QStringLiteral("pollTimeoutEdit"))->setText(QStringLiteral("100"));
    app.go_to_page(1);
    ModbusPage& page = *app.ctx().page<ModbusPage>();
    RegisterWriteDialog& dialog = app.ctx().page<ModbusPage>()->write_dialog();
    page.show_register_value(2, 2, QStringLiteral("5"));
    QVERIFY(app.open_port(QStringLiteral("slow0")));
    LetGo let_go(line, 10000);

    line->set_hold(true);
    QVERIFY(line->wait_for_held_send(kLineMs));
    const QByteArray write = frames::modbus_write_request(1, 6, 0x0200, 7);
    bool held_while_opening = false, held_while_sending = false;
    QString status;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        held_while_opening = line->send_still_held();
        named_control<QLineEdit>(dialog, "writeValueEdit")->setText(QStringLiteral("7"));
        named_control<QPushButton>(dialog, "writeSendButton")->click();
        held_while_sending = line->send_still_held();
        QCOMPARE(page.state().poll_state, PollState::Writing);
        line->set_hold(false);
        // No echo from the sensor: the write goes out again every cycle.
        QVERIFY(wait_until([&] { return line->count(write) >= 2; }, kLineMs));
        QVERIFY(wait_until(
            [&] { return !named_control<QLabel>(dialog, "writeStatusLabel")->text().isEmpty(); }));
        status = named_control<QLabel>(dialog, "writeStatusLabel")->text();
        // The attempts without an echo are counted beside the status, which keeps its text.
        QVERIFY2(wait_until([&] { return dialog.unanswered_text().startsWith(QStringLiteral("未应答：")); },
                            kLineMs),
                 qPrintable(dialog.unanswered_text()));
        line->set_hold(true);
        QVERIFY(line->wait_for_held_send(kLineMs));
        dialog.close();
    });
    QTableWidget* t = register_table(app);
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }, kLineMs));
    const bool held_while_closing = line->send_still_held();
    line->set_hold(false);
    QVERIFY(held_while_opening);
    QVERIFY(held_while_sending);
    QVERIFY(held_while_closing);
    QCOMPARE(status, QStringLiteral("发送中..."));
    QCOMPARE(page.state().poll_state, PollState::Reading);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
    QVERIFY(app.close_port());
}

// The sensor refuses the write (its register is read-only there): the dialog names the
// exception, in the window's language, and each further attempt says that it is sending again
// after that refusal. Nothing is written.
void TstModbusPage::a_refused_write_says_why_in_the_dialog_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("sending_again");
    QTest::newRow("Chinese") << false << QStringLiteral("Modbus异常 2 (Illegal Data Address)")
                             << QStringLiteral("发送中...  Modbus异常 2 (Illegal Data Address)");
    QTest::newRow("English") << true << QStringLiteral("Modbus exception 2 (Illegal Data Address)")
                             << QStringLiteral(
                                    "Sending...  Modbus exception 2 (Illegal Data Address)");
}

void TstModbusPage::a_refused_write_says_why_in_the_dialog() {
    QFETCH(bool, english);
    QFETCH(QString, refused);
    QFETCH(QString, sending_again);
    sim::SimConfig config;
    config.paced_output = false;
    config.registers = {{0x0200, QStringLiteral("从机地址"), false, 1}};
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    if (english)
        app.ui().englishRadio->setChecked(true);
    QVERIFY(poll_default_model(app, sensor.slave_path()));
    QTableWidget* t = register_table(app);
    QVERIFY(wait_until([&] { return cell(t, 2, 2) == QStringLiteral("1"); }, kLineMs));

    RegisterWriteDialog& dialog = app.ctx().page<ModbusPage>()->write_dialog();
    bool saw_refusal = false, saw_sending_again = false;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        named_control<QLineEdit>(dialog, "writeValueEdit")->setText(QStringLiteral("7"));
        named_control<QPushButton>(dialog, "writeSendButton")->click();
        QLabel* status = named_control<QLabel>(dialog, "writeStatusLabel");
        saw_refusal = wait_until([&] { return status->text() == refused; }, kLineMs);
        saw_sending_again = wait_until([&] { return status->text() == sending_again; }, kLineMs);
        dialog.close();
    });
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }, 3 * kLineMs));
    QVERIFY(saw_refusal);
    QVERIFY(saw_sending_again);
    QCOMPARE(sensor.stats().registers.at(0x0200), 1);
    QCOMPARE(app.ctx().page<ModbusPage>()->state().poll_state, PollState::Reading);
    QVERIFY(app.close_port());
}

QTEST_MAIN(TstModbusPage)
#include "tst_modbus_page.moc"
