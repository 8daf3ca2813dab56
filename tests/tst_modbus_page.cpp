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

#include "pages/texts.h"
#include "pages/modbus/modbus_model.h"
#include "sim/sim_pty.h"
#include "support/app_fixture.h"

namespace {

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
    MainWindow& ui = app.ui();
    MbList& editor = app.ctx().model_editor;
    QString warning;
    auto done = answer_next_modal([&](QWidget* modal) {
        QVERIFY(modal == &editor);
        editor.lineEdit_2->setText(name);
        // Only the warning dialog is answered here, and only while the save runs.
        PortWarningDialog& port_warning = app.ctx().port_warning;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (QApplication::activeModalWidget() == &port_warning) {
                warning = port_warning.warningLabel->text();
                port_warning.warningOkButton->click();
            }
        });
        watch.start();
        editor.pushButton_3->click();
        if (editor.isVisible())
            editor.pushButton_4->click();  // refused: the user cancels
    });
    pick(ui.comboBox_3, ui.comboBox_3->count() - 1);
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
    FileProcess& files = app.ctx().model_list;
    files.get_inf_file();
    files.list_idr_file();
    pick(app.ui().comboBox_3, 0);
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
};

void TstModbusPage::initTestCase() {
    Q_INIT_RESOURCE(resource);
}

void TstModbusPage::empty_folder_offers_only_the_add_entry() {
    AppFixture app;
    QCOMPARE(box_items(app.ui().comboBox_3), QStringList{QStringLiteral("添加型号")});
    QCOMPARE(app.ui().tableWidget->rowCount(), 0);
}

// The editor's defaults saved as ABC: the file, the box (model, then the add entry), the
// table, and the polling list the link thread reads.
void TstModbusPage::editor_saves_a_model_that_loads() {
    AppFixture app;
    app.go_to_page(1);
    QCOMPARE(save_through_editor(app, QStringLiteral("ABC")), QString());
    QVERIFY(QFile::exists(QStringLiteral("setup/__ABC__.inf")));
    MainWindow& ui = app.ui();
    QCOMPARE(box_items(ui.comboBox_3), QStringList({"ABC", "添加型号"}));
    QCOMPARE(ui.comboBox_3->currentIndex(), 0);
    QCOMPARE(app.ctx().model_list.openfile_name, QStringLiteral("ABC"));
    QCOMPARE(ui.tableWidget->rowCount(), 3);
    QCOMPARE(cell(ui.tableWidget, 0, 0), QStringLiteral("100"));
    QCOMPARE(cell(ui.tableWidget, 2, 0), QStringLiteral("200"));
    QCOMPARE(cell(ui.tableWidget, 2, 1), QStringLiteral("从机地址"));
    QCOMPARE(ui.tableWidget->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
    const ModbusPoller state = app.ctx().modbus_page->state();
    QCOMPARE(int(state.polling.size()), 3);
    QCOMPARE(*state.polling[1].modbus_reg, QStringLiteral("101"));
    QCOMPARE(state.polling[2].modbus_rw, QStringLiteral("读写"));

    // The new model survives a rebuild of the box in the other language.
    ui.language_mode = 1;
    app.ctx().model_list.list_idr_file();
    QCOMPARE(box_items(ui.comboBox_3), QStringList({"ABC", "Add Model"}));
    QCOMPARE(ui.comboBox_3->currentIndex(), 0);
}

void TstModbusPage::saving_under_an_existing_name_lists_it_once() {
    AppFixture app;
    QCOMPARE(save_through_editor(app, QStringLiteral("ABC")), QString());
    MbList& editor = app.ctx().model_editor;
    editor.pushButton_2->click();  // a fourth row
    editor.tableWidget->setItem(3, 0, new QTableWidgetItem(QStringLiteral("RW")));
    editor.tableWidget->setItem(3, 1, new QTableWidgetItem(QStringLiteral("201")));
    QCOMPARE(save_through_editor(app, QStringLiteral(" ABC ")), QString());
    QCOMPARE(box_items(app.ui().comboBox_3), QStringList({"ABC", "添加型号"}));
    QCOMPARE(app.ui().tableWidget->rowCount(), 4);
    QCOMPARE(cell(app.ui().tableWidget, 3, 0), QStringLiteral("201"));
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
    QCOMPARE(box_items(app.ui().comboBox_3), QStringList{QStringLiteral("添加型号")});
}

// Plus and minus stop at 99 and 1, an empty box counts as 0 (plus) or 1 (minus), set allows 0,
// and rows keep their cells.
void TstModbusPage::editor_row_buttons() {
    AppFixture app;
    MbList& e = app.ctx().model_editor;
    QCOMPARE(e.tableWidget->rowCount(), 3);
    e.pushButton_2->click();
    QCOMPARE(e.lineEdit->text(), QStringLiteral("4"));
    QCOMPARE(e.tableWidget->rowCount(), 4);
    QCOMPARE(e.tableWidget->item(2, 1)->text(), QStringLiteral("200"));
    QVERIFY(!e.tableWidget->item(3, 1));
    e.lineEdit->setText(QStringLiteral("99"));
    e.pushButton_2->click();
    QCOMPARE(e.lineEdit->text(), QStringLiteral("99"));
    QCOMPARE(e.tableWidget->rowCount(), 99);
    e.lineEdit->setText(QStringLiteral("1"));
    e.pushButton->click();
    QCOMPARE(e.lineEdit->text(), QStringLiteral("1"));
    QCOMPARE(e.tableWidget->rowCount(), 1);
    QCOMPARE(e.tableWidget->item(0, 1)->text(), QStringLiteral("100"));
    e.lineEdit->clear();
    e.pushButton->click();
    QCOMPARE(e.lineEdit->text(), QStringLiteral("1"));
    e.lineEdit->clear();
    e.pushButton_2->click();
    QCOMPARE(e.lineEdit->text(), QStringLiteral("1"));
    e.lineEdit->setText(QStringLiteral("0"));
    e.pushButton_5->click();
    QCOMPARE(e.tableWidget->rowCount(), 0);
    e.lineEdit->clear();
    e.pushButton_5->click();
    QCOMPARE(e.tableWidget->rowCount(), 1);
    // An empty count saves nothing and shows nothing.
    e.lineEdit->clear();
    e.lineEdit_2->setText(QStringLiteral("X"));
    e.pushButton_3->click();
    QCOMPARE(files_under(app.dir()), QStringList());
}

void TstModbusPage::cancel_leaves_the_page_as_it_was() {
    AppFixture app;
    load_default_model(app);
    MainWindow& ui = app.ui();
    auto done = answer_next_modal([&](QWidget*) {
        app.ctx().model_editor.lineEdit_2->setText(QStringLiteral("never"));
        app.ctx().model_editor.pushButton_4->click();
    });
    pick(ui.comboBox_3, ui.comboBox_3->count() - 1);
    QVERIFY(wait_until([&] { return *done; }));
    QCOMPARE(ui.comboBox_3->currentIndex(), 1);
    QCOMPARE(ui.tableWidget->rowCount(), 3);
    QCOMPARE(int(app.ctx().modbus_page->state().polling.size()), 3);
    QCOMPARE(files_under(app.dir()), QStringList{QStringLiteral("setup/__ABC__.inf")});
}

// A register number that is not hexadecimal keeps its row, turns red and is reported; values
// of the model shown before are cleared.
void TstModbusPage::loading_shows_bad_register_numbers_and_clears_old_values() {
    AppFixture app;
    load_default_model(app);
    app.ctx().modbus_page->table_display(0, 2, QStringLiteral("1234"));
    QVERIFY(modbus_model::write_model(QStringLiteral("./setup/__BAD__.inf"), 2,
                                      {{QString(), QStringLiteral("12G"), QStringLiteral("x")},
                                       {QString(), QStringLiteral("10"), QStringLiteral("y")}},
                                      nullptr));
    FileProcess& files = app.ctx().model_list;
    files.get_inf_file();
    files.list_idr_file();
    QCOMPARE(box_items(app.ui().comboBox_3), QStringList({"ABC", "BAD", "添加型号"}));
    pick(app.ui().comboBox_3, 1);
    QTableWidget* t = app.ui().tableWidget;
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
    pick(app.ui().comboBox_3, 1);
    QCOMPARE(t->rowCount(), 0);
    QVERIFY(app.ctx().modbus_page->state().polling.empty());
}

// A value that does not fit a register is refused in the status text and nothing changes;
// closing the dialog resumes reading.
void TstModbusPage::write_dialog_refuses_values_that_do_not_fit() {
    AppFixture app;
    app.go_to_page(1);
    load_default_model(app);
    ModbusPage& page = *app.ctx().modbus_page;
    ModbusDialog& dialog = app.ctx().register_write_dialog;
    page.table_display(2, 2, QStringLiteral("5"));
    int code_while_open = -1, flag_while_open = -1;
    QString status;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        QCOMPARE(dialog.lineEdit->text(), QStringLiteral("5"));
        QCOMPARE(dialog.label_3->text(), QString());
        dialog.lineEdit->setText(QStringLiteral("70000"));
        dialog.pushButton->click();
        status = dialog.label_3->text();
        code_while_open = page.state().modbus_funtion_code;
        flag_while_open = app.ctx().send_enabled.load();
    });
    QTableWidget* t = app.ui().tableWidget;
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }));
    QCOMPARE(status, QStringLiteral("值 -32768 ~ 65535"));
    QCOMPARE(code_while_open, 0);
    QCOMPARE(flag_while_open, 0);
    QCOMPARE(page.state().modbus_funtion_code, 3);
    QCOMPARE(page.state().modbus_index, 2);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
}

void TstModbusPage::double_click_opens_only_written_values_of_rw_rows() {
    AppFixture app;
    app.go_to_page(1);
    load_default_model(app);
    ModbusPage& page = *app.ctx().modbus_page;
    page.table_display(0, 2, QStringLiteral("1234"));
    QTableWidget* t = app.ui().tableWidget;
    for (const auto& [row, column] : {std::pair{0, 2}, {2, 2}, {2, 0}, {2, 1}}) {
        emit t->doubleClicked(t->model()->index(row, column));
        QVERIFY(!app.ctx().register_write_dialog.isVisible());
        QCOMPARE(page.state().modbus_funtion_code, 3);
    }
}

// The whole path against the simulated sensor: the model's registers fill with the sensor's
// values; a written value reaches the sensor's register, the echo closes the dialog and the
// register is read back.
void TstModbusPage::registers_read_and_written_on_the_simulator() {
    sim::SimConfig config;
    config.fixed_distance = 1234;
    sim::SimPty sensor(config);
    QString error;
    QVERIFY2(sensor.start(&error), qPrintable(error));
    AppFixture::Options o;
    o.ports = QStringList{sensor.slave_path()};
    AppFixture app(o);
    load_default_model(app);
    app.ui().lineEdit_2->setText(QStringLiteral("100"));
    app.go_to_page(1);
    QVERIFY(app.open_port(sensor.slave_path()));
    QTableWidget* t = app.ui().tableWidget;
    QVERIFY(wait_until([&] { return !cell(t, 2, 2).isEmpty(); }, kLineMs));
    QCOMPARE(cell(t, 0, 2), QStringLiteral("1234"));
    QCOMPARE(cell(t, 1, 2), QStringLiteral("1234"));
    QCOMPARE(cell(t, 2, 2), QStringLiteral("1"));
    QCOMPARE(t->item(0, 2)->textAlignment(), int(Qt::AlignCenter));

    ModbusDialog& dialog = app.ctx().register_write_dialog;
    QString shown_while_sending;
    auto done = answer_next_modal([&](QWidget* w) {
        QVERIFY(w == &dialog);
        dialog.lineEdit->setText(QStringLiteral("-1"));
        dialog.pushButton->click();
        // The echo closes the dialog.
        QVERIFY(wait_until([&] { return !dialog.isVisible(); }, kLineMs));
        shown_while_sending = dialog.label_3->text();
    });
    emit t->doubleClicked(t->model()->index(2, 2));
    QVERIFY(wait_until([&] { return *done; }, kLineMs));
    QCOMPARE(shown_while_sending, QStringLiteral("发送中..."));
    QCOMPARE(cell(t, 2, 2), QStringLiteral("65535"));
    QCOMPARE(sensor.stats().registers.at(0x0200), 0xFFFF);
    QCOMPARE(app.ctx().modbus_page->state().modbus_funtion_code, 3);
    QCOMPARE(app.ctx().send_enabled.load(), 1);
    // Reading goes on after the write.
    delete t->takeItem(0, 2);
    QVERIFY(wait_until([&] { return cell(t, 0, 2) == QStringLiteral("1234"); }, kLineMs));
    QVERIFY(app.close_port());
}

QTEST_MAIN(TstModbusPage)
#include "tst_modbus_page.moc"
