#include "pages/modbus/model_editor_dialog.h"

#include <QHeaderView>
#include <QIntValidator>

#include "app/port_warning_dialog.h"
#include "app/main_window.h"
#include "pages/modbus/modbus_model.h"

MbList::MbList(QWidget& main_window, PortWarningDialog& warning) : main_(main_window), warning_(warning) {
    setupUi(this);
    lineEdit->setValidator(new QIntValidator(0, maxval, lineEdit));
}

void MbList::move_center() {
    center_over(*this, main_);
}

void MbList::open_mb_list() {
    move_center();
    exec();
}

// The count box's value, `empty` when it holds nothing, kept within 0..maxval.
int MbList::count_or(int empty) const {
    const QString text = lineEdit->text().trimmed();
    if (text.isEmpty())
        return empty;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::clamp(n, 0, maxval) : empty;
}

// Rows already present keep their cells; new rows are empty.
void MbList::set_rows(int count) {
    tableWidget->setColumnCount(3);
    tableWidget->setRowCount(count);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void MbList::add_button() {
    int n = count_or(0);
    if (n < maxval)
        ++n;
    lineEdit->setText(QString::number(n));
    set_rows(n);
}

void MbList::sub_button() {
    int n = count_or(1);
    if (n > 1)
        --n;
    lineEdit->setText(QString::number(n));
    set_rows(n);
}

void MbList::ok_button() {
    set_rows(count_or(1));
}

void MbList::warn(const QString& text) {
    warning_.warningLabel->setText(text);
    warning_.move_center();
    warning_.exec();
}

void MbList::save_table_val() {
    if (lineEdit->text().trimmed().isEmpty())
        return;
    const QString name = lineEdit_2->text().trimmed();
    switch (modbus_model::check_model_name(name)) {
        case modbus_model::NameCheck::Empty:
            warning_.show_name_missing();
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
    for (int i = 0; i < count && i < tableWidget->rowCount(); ++i) {
        auto cell = [this, i](int column) -> std::optional<QString> {
            const QTableWidgetItem* item = tableWidget->item(i, column);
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

void MbList::close_mb_list() {
    close();
}
