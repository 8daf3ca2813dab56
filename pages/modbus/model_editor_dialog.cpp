#include "pages/modbus/model_editor_dialog.h"

#include <QHeaderView>
#include <QIntValidator>

#include "pages/modbus/modbus_model.h"
#include "pages/widget_helpers.h"

ModelEditorDialog::ModelEditorDialog(QWidget& window, std::function<void(const QString&)> warn)
    : window_(window), warn_(std::move(warn)) {
    setupUi(this);
    registerCountEdit->setValidator(new QIntValidator(0, max_registers, registerCountEdit));
}

void ModelEditorDialog::move_center() {
    center_over(*this, window_);
}

void ModelEditorDialog::show_centred() {
    move_center();
    exec();
}

// The count box's value, `empty` when it holds nothing, kept within 0..max_registers.
int ModelEditorDialog::count_or(int empty) const {
    const QString text = registerCountEdit->text().trimmed();
    if (text.isEmpty())
        return empty;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::clamp(n, 0, max_registers) : empty;
}

// Rows already present keep their cells; new rows are empty.
void ModelEditorDialog::set_rows(int count) {
    modelRegisterTable->setColumnCount(3);
    modelRegisterTable->setRowCount(count);
    modelRegisterTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void ModelEditorDialog::add_row() {
    int n = count_or(0);
    if (n < max_registers)
        ++n;
    registerCountEdit->setText(QString::number(n));
    set_rows(n);
}

void ModelEditorDialog::remove_row() {
    int n = count_or(1);
    if (n > 1)
        --n;
    registerCountEdit->setText(QString::number(n));
    set_rows(n);
}

void ModelEditorDialog::apply_count() {
    set_rows(count_or(1));
}

void ModelEditorDialog::warn(const QString& text) {
    if (warn_)
        warn_(text);
}

void ModelEditorDialog::save_model() {
    if (registerCountEdit->text().trimmed().isEmpty())
        return;
    const QString name = saveNameEdit->text().trimmed();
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
    std::vector<modbus_model::Row> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < modelRegisterTable->rowCount(); ++i) {
        auto cell = [this, i](int column) -> std::optional<QString> {
            const QTableWidgetItem* item = modelRegisterTable->item(i, column);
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
    close();
    if (saved)
        saved(name);
}

void ModelEditorDialog::close_editor() {
    close();
}
