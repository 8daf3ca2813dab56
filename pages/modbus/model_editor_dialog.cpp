/*
 * Lets the user edit a table of registers and saves it as a model file. The count box drives
 * everything: the row buttons change its number and resize the table to it, and save_model takes
 * the number of rows to write from it rather than from the table. A successful save closes the
 * dialog and then passes the name to saved; a failed one leaves it open with its contents.
 */
#include "pages/modbus/model_editor_dialog.h"

#include <QHeaderView>
#include <QIntValidator>

#include "pages/modbus/modbus_model.h"
#include "pages/widget_helpers.h"
#include "ui_model_editor_dialog.h"

ModelEditorDialog::ModelEditorDialog(QWidget& window, std::function<void(const QString&)> warn)
    : ui_(std::make_unique<Ui::ModelEditorDialog>()), window_(window), warn_(std::move(warn)) {
    ui_->setupUi(this);
    // The validator copies max_registers as it is now, while count_or reads the current value at
    // each call.
    ui_->registerCountEdit->setValidator(
        new QIntValidator(0, max_registers, ui_->registerCountEdit));
    connect(ui_->removeRowButton, &QPushButton::clicked, this, [this] { remove_row(); });
    connect(ui_->addRowButton, &QPushButton::clicked, this, [this] { add_row(); });
    connect(ui_->applyCountButton, &QPushButton::clicked, this, [this] { apply_count(); });
    connect(ui_->saveModelButton, &QPushButton::clicked, this, [this] { save_model(); });
    connect(ui_->cancelEditorButton, &QPushButton::clicked, this, [this] { close_editor(); });
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
ModelEditorDialog::~ModelEditorDialog() = default;

void ModelEditorDialog::move_center() {
    center_over(*this, window_);
}

void ModelEditorDialog::show_centred() {
    move_center();
    exec();
}

// The count box's value, `empty` when it holds nothing, kept within 0..max_registers.
int ModelEditorDialog::count_or(int empty) const {
    const QString text = ui_->registerCountEdit->text().trimmed();
    if (text.isEmpty())
        return empty;
    bool ok = false;
    const int n = text.toInt(&ok);
    // 150 becomes 99 with the default limit; text that is no int counts as an empty box.
    return ok ? std::clamp(n, 0, max_registers) : empty;
}

// Rows already present keep their cells; new rows are empty.
void ModelEditorDialog::set_rows(int count) {
    ui_->modelRegisterTable->setColumnCount(3);
    // Shrinking deletes the rows past count with their contents, and growing again brings them
    // back empty.
    ui_->modelRegisterTable->setRowCount(count);
    ui_->modelRegisterTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void ModelEditorDialog::add_row() {
    // An empty box counts as 0, so the first click gives one row; at the limit the number stays.
    int n = count_or(0);
    if (n < max_registers)
        ++n;
    ui_->registerCountEdit->setText(QString::number(n));
    set_rows(n);
}

void ModelEditorDialog::remove_row() {
    // An empty box counts as 1 and is not lowered further, so the click leaves one row.
    int n = count_or(1);
    if (n > 1)
        --n;
    ui_->registerCountEdit->setText(QString::number(n));
    set_rows(n);
}

void ModelEditorDialog::apply_count() {
    // An empty box gives one row but stays empty, so save_model still does nothing until a number
    // is in it.
    set_rows(count_or(1));
}

void ModelEditorDialog::warn(const QString& text) {
    if (warn_)
        warn_(text);
}

void ModelEditorDialog::save_model() {
    if (ui_->registerCountEdit->text().trimmed().isEmpty())
        return;
    const QString name = ui_->saveNameEdit->text().trimmed();
    switch (modbus_model::check_model_name(name)) {
        case modbus_model::NameCheck::Empty:
            warn(QStringLiteral("请填写保存名称"));
            return;
        case modbus_model::NameCheck::Invalid:
            // The name would leave the model folder or is no file name: nothing is written.
            warn(QStringLiteral("保存名称无效"));
            return;
        case modbus_model::NameCheck::Ok:
            break;
    }
    const int count = count_or(0);
    // Sized by the count box, which may differ from the table if the number was typed but not
    // applied. With a count of 5 and 3 table rows, the last two entries stay default-constructed;
    // with a count of 3 and 5 table rows, the last two table rows are not saved.
    std::vector<modbus_model::Row> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < ui_->modelRegisterTable->rowCount(); ++i) {
        auto cell = [this, i](int column) -> std::optional<QString> {
            const QTableWidgetItem* item = ui_->modelRegisterTable->item(i, column);
            // A cell that was never filled has no item; it is passed on as absent, which differs
            // from an empty string.
            if (!item)
                return std::nullopt;
            return item->text();
        };
        modbus_model::Row& r = rows[static_cast<std::size_t>(i)];
        r.rw = cell(0);
        r.value = cell(1);
        r.name = cell(2);
    }
    QString error;
    if (!modbus_model::write_model(modbus_model::model_file_path(folder, name), count, rows,
                                   &error)) {
        warn(QStringLiteral("保存失败"));
        return;
    }
    // Closing comes before the callback, so saved runs with the editor already hidden.
    close();
    if (saved)
        saved(name);
}

void ModelEditorDialog::close_editor() {
    close();
}

std::vector<TextRow> ModelEditorDialog::text_rows() {
    using namespace text_rows;
    // window is qualified because inside this class the plain name would find QWidget::window.
    return {
        text_rows::window(this, "添加型号"),
        header(ui_->modelRegisterTable, 0, "寄存器类型"),
        header(ui_->modelRegisterTable, 1, "寄存器地址"),
        header(ui_->modelRegisterTable, 2, "寄存器名称"),
        text(ui_->registerCountLabel, "寄存器数"),
        text(ui_->applyCountButton, "确定"),
        text(ui_->saveNameLabel, "保存名称"),
        text(ui_->saveModelButton, "保存"),
        text(ui_->cancelEditorButton, "取消"),
    };
}
