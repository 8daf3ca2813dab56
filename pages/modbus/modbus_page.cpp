/*
 * Joins the register table, the model box and the write dialog to the polling done in the link
 * thread. A chosen model fills the table and becomes the polling list of two pollers: the window's
 * copy, which accepts or refuses a request at once, and the link thread's, which receives the
 * accepted ones as queued calls. From there cycle_due produces the frames and reply_framed takes
 * the answers; what they find returns as signals that update cells, row marks and the dialog. A
 * write runs through begin_write, then send_write, and end_write goes back to reading.
 */
#include "pages/modbus/modbus_page.h"

#include <QBrush>
#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "frames/frames.h"
#include "frames/reply_problem.h"
#include "link/link_thread.h"
#include "link/notifying_flag.h"
#include "pages/modbus/model_editor_dialog.h"
#include "pages/page_services.h"
#include "pages/period_box.h"
#include "pages/stale_marks.h"
#include "pages/texts.h"
#include "ui_modbus_page.h"

namespace {

QTableWidgetItem* centred(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

// Members are set up in their order of declaration, and this relies on it: the dialogs exist
// before p_ refers to them, and the form exists before build_content fills it through ui_.
// p_.language is a reference, so each use sees the language of that moment.
ModbusPage::ModbusPage(PageServices& services)
    : write_dialog_(services.window, services.language),
      model_editor_(services.window, services.warn),
      p_(Parts{services.language, services.send_enabled, services.link, write_dialog_,
               model_editor_, services.console}),
      form_(std::make_unique<Ui::ModbusPageForm>()),
      ui_(*form_),
      content_(build_content()),
      models_(*ui_.modelBox, p_.language),
      clock_(services.clock) {
    p_.dialog.set_target(this);
    models_.model_loaded = [this](const modbus_model::Model& model) { show_model(model); };
    models_.open_editor = [this] { p_.editor.show_centred(); };
    p_.editor.saved = [this](const QString& name) { after_save(name); };
}

ModbusPage::~ModbusPage() {
    // The dialog must not keep a pointer to a page that is going away. content_ turns null by
    // itself when its parent has already deleted the widget; without a parent it still belongs to
    // the page and is deleted here.
    p_.dialog.set_target(nullptr);
    if (content_ && !content_->parent())
        delete content_;
}

QWidget* ModbusPage::build_content() {
    auto* content = new QWidget();
    ui_.setupUi(content);
    // The log is for reading; it never takes the focus.
    ui_.modbusLogView->setFocusPolicy(Qt::NoFocus);
    // The table is filled by the program, never edited in place.
    ui_.registerTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The slave address is one byte, the period two.
    ui_.slaveAddressEdit->setValidator(new QIntValidator(0, 255, ui_.slaveAddressEdit));
    ui_.pollTimeoutEdit->setValidator(new QIntValidator(0, 65535, ui_.pollTimeoutEdit));
    return content;
}

std::optional<int> ModbusPage::slave() const {
    // Address 0 is passed on as an address; only a negative value means there is none.
    const int a = slave_address.get();
    return a >= 0 ? std::optional<int>(a) : std::nullopt;
}

// Link thread: the poller here is the link thread's own; the window's requests reach it as
// queued calls between two steps.
LinkEffects ModbusPage::cycle_due() {
    // An unanswered row is reported before the test for an empty frame, so it turns grey even in a
    // cycle that sends nothing.
    const ModbusPoller::Command command = poller_.cmd_step(slave());
    if (command.unanswered_row)
        emit registerUnanswered(*command.unanswered_row);
    if (command.frame.isEmpty())
        return {};
    // During a run of write attempts the last refusal is kept and goes out with each writeSent: if
    // the first attempt is answered with exception 2, the second is announced with 2. Any frame
    // that is not a write clears it, so the next write starts with kNoRefusal.
    if (command.writing)
        emit writeSent(write_refusal_);
    else
        write_refusal_ = kNoRefusal;
    return LinkEffects::sending(command.frame);
}

LinkEffects ModbusPage::reply_framed(const QByteArray& reply) {
    // Taken before reply_step, so that the test further down refers to the state in which the
    // reply arrived.
    const bool writing = poller_.poll_state == ModbusPoller::PollState::Writing;
    const ModbusPoller::ReplyEffect effect = poller_.reply_step(reply, slave());
    if (!effect.cell && !effect.write_echoed) {
        // Not the reply awaited: the console says what it was (a refusal names its exception),
        // and a write that the sensor refuses says why in the write dialog.
        const frames::ReplyProblem problem = frames::classify_reply(reply);
        // This call is made in the link thread, whereas show_model uses the same console from the
        // GUI thread. The text is asked for in language 0, Chinese, whatever the interface shows.
        if (p_.console)
            p_.console(frames::reply_problem_text(problem, 0));
        // The exception goes two ways: the signal shows it now, and write_refusal_ repeats it
        // beside the next attempt's status. An exception that answers a read reaches the console
        // alone.
        if (writing && problem.kind == frames::ReplyProblem::Kind::Exception) {
            write_refusal_ = problem.exception;
            emit writeRefused(problem.exception);
        }
    }
    if (effect.cell)
        emit registerValueChanged(effect.cell->row, 2, effect.cell->text);
    if (effect.write_echoed)
        emit writeEchoed();
    // The period is the reply time-out: an answered request lets the next one go at once.
    LinkEffects effects;
    effects.next_cycle_now = effect.send_next_now;
    return effects;
}

QString ModbusPage::refusal_text(int exception) const {
    frames::ReplyProblem problem;
    problem.kind = frames::ReplyProblem::Kind::Exception;
    problem.exception = exception;
    return frames::reply_problem_text(problem, language_number(p_.language));
}

// The previous length is ignored; a period of 500 ms gives 0.5.
double ModbusPage::cycle_seconds(double) const {
    return period_ms.get() / 1000.0;
}

TrafficLogTarget ModbusPage::log_target() const {
    return {ui_.modbusLogView, ui_.modbusCaptureBox, QStringLiteral("modbus_")};
}

void ModbusPage::activated() {
    p_.send_enabled = 1;
}

void ModbusPage::show_register_value(int row, int column, const QString& text) {
    QTableWidget* table = ui_.registerTable;
    // The value was queued in the link thread, and a model with fewer rows may have been shown
    // since.
    if (row < 0 || row >= table->rowCount() || column < 0 || column >= table->columnCount())
        return;
    table->setItem(row, column, centred(text));
    // Only the value column counts as an answer: it sets the time that a later "no answer" tooltip
    // quotes and takes the grey off the whole row.
    if (column == 2 && row < static_cast<int>(answers_.size())) {
        answers_[static_cast<std::size_t>(row)].last_value_at = clock_ ? clock_() : 0.0;
        mark_row(row, false);
    }
    table->viewport()->update();
}

void ModbusPage::show_row_unanswered(int row) {
    if (row < 0 || row >= static_cast<int>(answers_.size()) ||
        row >= ui_.registerTable->rowCount())
        return;
    mark_row(row, true);
}

bool ModbusPage::row_stale(int row) const {
    return row >= 0 && row < static_cast<int>(answers_.size()) &&
           answers_[static_cast<std::size_t>(row)].stale;
}

// The row must be a valid index of answers_; this method does not check it, its callers do.
void ModbusPage::mark_row(int row, bool stale) {
    RowAnswer& answer = answers_[static_cast<std::size_t>(row)];
    answer.stale = stale;
    QTableWidget* table = ui_.registerTable;
    const QString why =
        stale ? stale_marks::no_answer_text(answer.last_value_at, language_number(p_.language))
              : QString();
    const QColor grey = table->palette().color(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < 3; ++column) {
        QTableWidgetItem* item = table->item(row, column);
        // A row has no value item until its first value comes. Greying creates an empty one, so
        // that the tooltip shows over that cell too; ungreying has nothing to undo there.
        if (!item) {
            if (!stale)
                continue;
            item = centred(QString());
            table->setItem(row, column, item);
        }
        // An invalid QVariant removes the item's own colour, and the table's normal text colour
        // returns.
        item->setData(Qt::ForegroundRole, stale ? QVariant(QBrush(grey)) : QVariant());
        item->setToolTip(why);
    }
}

void ModbusPage::retranslate(int language) {
    // mark_row reads p_.language and not the argument, so the shared language must already hold
    // the new value at this point.
    Page::retranslate(language);
    // The tooltips of the old rows in the new language.
    for (int row = 0; row < static_cast<int>(answers_.size()); ++row)
        if (answers_[static_cast<std::size_t>(row)].stale)
            mark_row(row, true);
}

void ModbusPage::show_write_status(const QString& text) {
    p_.dialog.show_status(text);
}

void ModbusPage::close_write_dialog() {
    p_.dialog.close_dialog();
}

void ModbusPage::show_model(const modbus_model::Model& model) {
    if (!model.ok)
        p_.console(QStringLiteral("型号文件无法读取：%1")
                       .arg(modbus_model::model_file_path(models_.folder, models_.model_name)));
    // An unreadable model has no rows, so it empties the table and the polling list instead of
    // leaving the former model in place.
    const int n = static_cast<int>(model.rows.size());
    QTableWidget* table = ui_.registerTable;
    table->setRowCount(n);
    table->setColumnCount(3);
    std::vector<ModbusPoller::PollEntry> entries;
    entries.reserve(model.rows.size());
    const QString range =
        texts::text_for(QStringLiteral("寄存器地址"), language_number(p_.language)) +
        QStringLiteral(": 0 ~ FFFF");
    for (int i = 0; i < n; ++i) {
        const modbus_model::Row& r = model.rows[static_cast<std::size_t>(i)];
        QTableWidgetItem* number = centred(r.value.value_or(QString()));
        // A register number that is not hexadecimal keeps its row but is never read; its text
        // turns red and says what a register number must be.
        if (r.value && !frames::register_number(*r.value)) {
            number->setForeground(QBrush(Qt::red));
            number->setToolTip(range);
            p_.console(QStringLiteral("寄存器地址无效：第%1行 %2").arg(i + 1).arg(*r.value));
        }
        table->setItem(i, 0, number);
        table->setItem(i, 1, centred(r.name.value_or(QString())));
        // Values of the model shown before would stand under the wrong register.
        delete table->takeItem(i, 2);
        // Every table row gets an entry, even one with a missing or invalid number, so that an
        // index in the polling list is also the row in the table.
        entries.push_back({r.value, r.rw.value_or(QString())});
    }
    // A new model: no row has answered yet, none is old.
    answers_.assign(static_cast<std::size_t>(n), RowAnswer{});
    table->viewport()->update();
    // The window's copy is set first because the capture below moves the list away.
    requested_.set_polling_list(entries);
    p_.link.run_async([this, entries = std::move(entries)] { poller_.set_polling_list(entries); });
}

bool ModbusPage::begin_write(int row, int column, const QString& text) {
    // Only a value cell that shows a value may be written.
    if (column != 2 || text.isEmpty())
        return false;
    // The window's copy decides. The link thread hears of the pause only after it is accepted, so
    // a refused request changes neither poller.
    if (!requested_.pause_for_write(row))
        return false;
    // send_write receives just the value; the row it belongs to is remembered here.
    write_row_ = row;
    p_.link.run_async([this, row] { poller_.pause_for_write(row); });
    // Sending stays off while the value is being entered; send_write or end_write turns it on
    // again.
    p_.send_enabled = 0;
    return true;
}

bool ModbusPage::send_write(const QString& value) {
    // Text that gives no register value is refused before anything changes, so the pause goes on
    // and another value can be tried.
    const std::optional<int> number = ModbusPoller::write_value(value);
    if (!number)
        return false;
    const RegisterWrite write{write_row_, *number};
    if (!requested_.start_write(write))
        return false;
    p_.link.run_async([this, write] { poller_.start_write(write); });
    p_.send_enabled = 1;
    return true;
}

// Does not depend on how far the write got: reading resumes after a finished write as well as
// after one given up before send_write.
void ModbusPage::end_write() {
    requested_.resume_reading();
    p_.link.run_async([this] { poller_.resume_reading(); });
    p_.send_enabled = 1;
}

void ModbusPage::after_save(const QString& name) {
    // The order matters: the folder is scanned for the new file, the box is refilled from that
    // scan, and only then can the name be found in it.
    models_.scan_models();
    models_.refill_box();
    QComboBox* box = ui_.modelBox;
    const int index = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The last entry of the box is never selected here. With 4 entries, indexes 0 to 2 qualify and
    // 3 does not, even if its text equals the name.
    if (index >= 0 && index < box->count() - 1)
        box->setCurrentIndex(index);
    // Changing the index in code does not emit the box's activated signal, so the file has to be
    // loaded explicitly.
    models_.select_file();
}

void ModbusPage::make_connections() {
    QObject::connect(ui_.modbusClearLogButton, &QPushButton::clicked, ui_.modbusLogView,
                     &QTextEdit::clear);
    keep_period(
        ui_.pollTimeoutEdit, [this](int ms) { period_ms.set(ms); }, [this] { p_.link.wake(); });
    auto keep_address = [this](const QString& text) {
        bool ok = false;
        const int a = text.trimmed().toInt(&ok);
        // A validator restrains typing but not setText, so the range is checked again. "17" gives
        // 17; "300" and an empty box give -1, which slave() turns into no address.
        slave_address.set(ok && a >= 0 && a <= 255 ? a : -1);
    };
    // textChanged reports changes only; the text already in the box is taken over by this call.
    keep_address(ui_.slaveAddressEdit->text());
    QObject::connect(ui_.slaveAddressEdit, &QLineEdit::textChanged, this, keep_address);

    ModelList* models = &models_;
    models->started = true;
    // activated fires for the user's choices alone, which is why settings_loaded and after_save
    // call select_file themselves.
    QObject::connect(ui_.modelBox, QOverload<int>::of(&QComboBox::activated), this,
                     [models] { models->select_file(); });
    RegisterWriteDialog* dialog = &p_.dialog;
    QObject::connect(ui_.registerTable, &QTableWidget::doubleClicked, dialog,
                     [dialog](const QModelIndex& index) { dialog->open_for_cell(index); });

    // Emitted in the link thread, shown in the GUI thread (queued: the page lives there).
    QObject::connect(this, &ModbusPage::registerValueChanged, this,
                     [this](int row, int column, const QString& text) {
                         show_register_value(row, column, text);
                     });
    QObject::connect(this, &ModbusPage::registerUnanswered, this,
                     [this](int row) { show_row_unanswered(row); });
    QObject::connect(this, &ModbusPage::writeSent, dialog, [this, dialog](int refusal) {
        // Each writeSent is one attempt, counted before its status is shown. After a refusal the
        // status carries the reason behind the "sending" text, two spaces apart.
        dialog->count_attempt();
        show_write_status(
            texts::text_for(QStringLiteral("发送中..."), language_number(p_.language)) +
            (refusal == kNoRefusal ? QString() : QStringLiteral("  ") + refusal_text(refusal)));
    });
    QObject::connect(this, &ModbusPage::writeRefused, dialog,
                     [this](int exception) { show_write_status(refusal_text(exception)); });
    QObject::connect(this, &ModbusPage::writeEchoed, dialog, [this] { close_write_dialog(); });
}

QWidget* ModbusPage::widget() {
    return content_;
}

std::vector<SettingsRow> ModbusPage::settings_rows() {
    QComboBox* models = ui_.modelBox;
    const ModelList* list = &models_;
    // The model is kept only while the box shows one: its add entry leaves the stored name.
    SettingsRow model = settings_rows::entry(QStringLiteral("openfile_name"), models);
    model.save = [models, list]() -> std::optional<QString> {
        if (list->on_add_entry())
            return std::nullopt;
        return models->currentText();
    };
    return {model, settings_rows::field(QStringLiteral("modbus_adr"), ui_.slaveAddressEdit),
            settings_rows::field(QStringLiteral("modbus_period"), ui_.pollTimeoutEdit)};
}

void ModbusPage::settings_loaded() {
    // Loads the file of the model the box shows once the settings are in; no activated signal
    // would do it.
    models_.select_file();
}

std::vector<TextRow> ModbusPage::text_rows() {
    using namespace text_rows;
    const Ui::ModbusPageForm& m = ui_;
    ModelList* models = &models_;
    std::vector<TextRow> rows = {
        header(m.registerTable, 0, "寄存器地址"),
        header(m.registerTable, 1, "名称"),
        header(m.registerTable, 2, "值"),
        text(m.modelLabel, "型号"),
        refill(m.modelBox, [models] { models->refill_box(); }),
        text(m.slaveAddressLabel, "从机地址"),
        text(m.pollTimeoutLabel, "超时ms"),
        title(m.modbusLogGroup, "数据"),
        text(m.modbusCaptureBox, "保存数据"),
        text(m.modbusClearLogButton, "清空接收区"),
    };
    // The model editor and the write dialog.
    for (TextRow& row : p_.editor.text_rows())
        rows.push_back(std::move(row));
    for (TextRow& row : p_.dialog.text_rows())
        rows.push_back(std::move(row));
    return rows;
}

// An address of 0 or below is turned down and the box keeps its text, although 0 can be typed by
// hand.
bool ModbusPage::use_sensor(const FoundSensor& sensor) {
    if (sensor.protocol != QLatin1String("modbus") || sensor.modbus_address <= 0)
        return false;
    // setText emits textChanged, so the new address reaches slave_address, and with it the link
    // thread, just as a typed one does.
    ui_.slaveAddressEdit->setText(QString::number(sensor.modbus_address));
    return true;
}
