#include "pages/modbus/modbus_page.h"

#include <QBrush>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "pages/texts.h"
#include "app/main_window.h"
#include "pages/period_box.h"
#include "link/link_thread.h"
#include "link/notifying_flag.h"
#include "link/link_signals.h"
#include "link/link_times.h"
#include "link/serial_link.h"
#include "pages/modbus/model_box.h"
#include "pages/modbus/model_editor_dialog.h"

namespace {

QTableWidgetItem* centred(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

ModbusPage::ModbusPage(Parts parts) : p_(std::move(parts)) {
    p_.dialog.set_target(this);
    p_.files.model_loaded = [this](const modbus_model::Model& model) { show_model(model); };
    p_.files.open_editor = [this] { p_.editor.open_mb_list(); };
    p_.editor.saved = [this](const QString& name) { after_save(name); };
}

std::optional<int> ModbusPage::slave() const {
    const int a = slave_address.load();
    return a >= 0 ? std::optional<int>(a) : std::nullopt;
}

void ModbusPage::cmd_step() {
    std::lock_guard<std::mutex> guard(lock_);
    const ModbusPoller::Command command = poller_.cmd_step(slave());
    if (command.frame.isEmpty())
        return;
    p_.uart.send_data(command.frame);
    if (command.writing)
        emit p_.bridge.writeStatusChanged(
            texts::text_for(QStringLiteral("发送中..."), p_.ui.language_mode.load()));
}

void ModbusPage::reply_step(const QByteArray& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    const ModbusPoller::ReplyEffect effect = poller_.modbus_analysis(reply, slave());
    if (effect.cell)
        emit p_.bridge.registerValueChanged(effect.cell->row, 2, effect.cell->text);
    if (effect.close_dialog)
        emit p_.bridge.writeEchoed();
    // The period is the reply time-out: an answered request lets the next one go at once.
    if (effect.send_next_now)
        p_.tick.last_write = 0.0;
}

double ModbusPage::cycle_seconds(double) const {
    return period_ms / 1000.0;
}

TrafficLogTarget ModbusPage::log_target() const {
    return {p_.ui.textEdit_2, p_.ui.checkBox_30, QStringLiteral("modbus_")};
}

void ModbusPage::activated() {
    p_.send_flag = 1;
}

void ModbusPage::table_display(int row, int column, const QString& text) {
    QTableWidget* table = p_.ui.tableWidget;
    if (row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return;
    table->setItem(row, column, centred(text));
    table->viewport()->update();
}

void ModbusPage::mb_send_dialog_display(const QString& text) {
    p_.dialog.label_3->setText(text);
}

void ModbusPage::mb_send_close() {
    p_.dialog.modbus_dialog_close();
}

void ModbusPage::show_model(const modbus_model::Model& model) {
    if (!model.ok)
        p_.console(
            QStringLiteral("型号文件无法读取：%1")
                .arg(modbus_model::model_file_path(p_.files.folder, p_.files.openfile_name)));
    const int n = static_cast<int>(model.rows.size());
    QTableWidget* table = p_.ui.tableWidget;
    table->setRowCount(n);
    table->setColumnCount(3);
    std::vector<ModbusPoller::PollEntry> entries;
    entries.reserve(model.rows.size());
    const QString range =
        texts::text_for(QStringLiteral("寄存器地址"), p_.ui.language_mode.load()) +
        QStringLiteral(": 0 ~ FFFF");
    for (int i = 0; i < n; ++i) {
        const modbus_model::Row& r = model.rows[static_cast<std::size_t>(i)];
        QTableWidgetItem* number = centred(r.value.value_or(QString()));
        // A register number that is not hexadecimal keeps its row but is never read; its text
        // turns red and says what a register number must be.
        if (r.value && !modbus_model::register_number(*r.value)) {
            number->setForeground(QBrush(Qt::red));
            number->setToolTip(range);
            p_.console(QStringLiteral("寄存器地址无效：第%1行 %2").arg(i + 1).arg(*r.value));
        }
        table->setItem(i, 0, number);
        table->setItem(i, 1, centred(r.name.value_or(QString())));
        // Values of the model shown before would stand under the wrong register.
        delete table->takeItem(i, 2);
        entries.push_back({r.value, r.rw.value_or(QString())});
    }
    table->viewport()->update();
    std::lock_guard<std::mutex> guard(lock_);
    poller_.set_polling_list(std::move(entries));
}

bool ModbusPage::begin_write(int row, int column, const QString& text) {
    if (column != 2 || text.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!poller_.open_write(row, true))
        return false;
    p_.send_flag = 0;
    return true;
}

bool ModbusPage::send_write(const QString& value) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!poller_.start_write(value))
        return false;
    p_.send_flag = 1;
    return true;
}

void ModbusPage::end_write() {
    std::lock_guard<std::mutex> guard(lock_);
    poller_.close_write();
    p_.send_flag = 1;
}

ModbusPoller ModbusPage::state() const {
    std::lock_guard<std::mutex> guard(lock_);
    return poller_;
}

void ModbusPage::after_save(const QString& name) {
    FileProcess& files = p_.files;
    files.get_inf_file();
    files.list_idr_file();
    const int index = p_.ui.comboBox_3->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index < p_.ui.comboBox_3->count() - 1)
        p_.ui.comboBox_3->setCurrentIndex(index);
    files.select_file();
}

void ModbusPage::make_connections() {
    QObject::connect(p_.ui.pushButton_35, &QPushButton::clicked, p_.ui.textEdit_2,
                     &QTextEdit::clear);
    MainWindow& ui = p_.ui;
    keep_period(ui.lineEdit_2, period_ms, [this] { p_.link.wake(); });
    auto keep_address = [this](const QString& text) {
        bool ok = false;
        const int a = text.trimmed().toInt(&ok);
        slave_address = ok && a >= 0 && a <= 255 ? a : -1;
    };
    keep_address(ui.lineEdit->text());
    QObject::connect(ui.lineEdit, &QLineEdit::textChanged, ui.lineEdit, keep_address);

    FileProcess* files = &p_.files;
    files->started = true;
    QObject::connect(ui.comboBox_3, QOverload<int>::of(&QComboBox::activated), ui.comboBox_3,
                     [files] { files->select_file(); });
    ModbusDialog* dialog = &p_.dialog;
    QObject::connect(ui.tableWidget, &QTableWidget::doubleClicked, dialog,
                     [dialog](const QModelIndex& index) { dialog->modbus_dialog_show(index); });
    QObject::connect(dialog->pushButton, &QPushButton::clicked, dialog,
                     [dialog] { dialog->modbus_06_code(); });
    MbList* editor = &p_.editor;
    QObject::connect(editor->pushButton, &QPushButton::clicked, editor,
                     [editor] { editor->sub_button(); });
    QObject::connect(editor->pushButton_2, &QPushButton::clicked, editor,
                     [editor] { editor->add_button(); });
    QObject::connect(editor->pushButton_5, &QPushButton::clicked, editor,
                     [editor] { editor->ok_button(); });
    QObject::connect(editor->pushButton_3, &QPushButton::clicked, editor,
                     [editor] { editor->save_table_val(); });
    QObject::connect(editor->pushButton_4, &QPushButton::clicked, editor,
                     [editor] { editor->close_mb_list(); });

    QObject::connect(
        &p_.bridge, &LinkSignals::registerValueChanged, &ui,
        [this](int row, int column, const QString& text) { table_display(row, column, text); });
    QObject::connect(&p_.bridge, &LinkSignals::writeStatusChanged, dialog,
                     [this](const QString& text) { mb_send_dialog_display(text); });
    QObject::connect(&p_.bridge, &LinkSignals::writeEchoed, dialog,
                     [this] { mb_send_close(); });
}

QWidget* ModbusPage::widget() {
    return p_.ui.tab_2;
}

std::vector<SettingsRow> ModbusPage::settings_rows() {
    MainWindow& ui = p_.ui;
    QComboBox* models = ui.comboBox_3;
    // The model is kept only while the box shows one: its add entry leaves the stored name.
    const auto is_add_entry = [](const QString& text) {
        const QString key = QStringLiteral("添加型号");
        return text == texts::text_for(key, texts::kChinese) ||
               text == texts::text_for(key, texts::kEnglish);
    };
    SettingsRow model = settings_rows::entry(QStringLiteral("openfile_name"), models);
    model.save = [models, is_add_entry]() -> std::optional<QString> {
        if (is_add_entry(models->currentText()))
            return std::nullopt;
        return models->currentText();
    };
    return {model, settings_rows::field(QStringLiteral("modbus_adr"), ui.lineEdit),
            settings_rows::field(QStringLiteral("modbus_period"), ui.lineEdit_2)};
}

void ModbusPage::settings_loaded() {
    p_.files.select_file();
}

std::vector<TextRow> ModbusPage::text_rows() {
    using namespace text_rows;
    MainWindow& m = p_.ui;
    MbList& e = p_.editor;
    ModbusDialog& w = p_.dialog;
    FileProcess* files = &p_.files;
    return {
        header(m.tableWidget, 0, "寄存器地址"),
        header(m.tableWidget, 1, "名称"),
        header(m.tableWidget, 2, "值"),
        text(m.label_9, "型号"),
        refill(m.comboBox_3, [files] { files->list_idr_file(); }),
        text(m.label_4, "从机地址"),
        text(m.label_8, "超时ms"),
        title(m.groupBox_3, "数据"),
        text(m.checkBox_30, "保存数据"),
        text(m.pushButton_35, "清空接收区"),
        // Model editor.
        window(&e, "添加型号"),
        header(e.tableWidget, 0, "寄存器类型"),
        header(e.tableWidget, 1, "寄存器地址"),
        header(e.tableWidget, 2, "寄存器名称"),
        text(e.label, "寄存器数"),
        text(e.pushButton_5, "确定"),
        text(e.label_2, "保存名称"),
        text(e.pushButton_3, "保存"),
        text(e.pushButton_4, "取消"),
        // Register write dialog.
        window(&w, "发送"),
        text(w.label, "值"),
        text(w.label_2, "状态"),
        text(w.pushButton, "发送"),
    };
}
