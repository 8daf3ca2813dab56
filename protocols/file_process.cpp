/*
 * Scans ./setup for model files and fills the model box; the scan must run first, since the box is
 * filled from its result.
 */
#include "protocols/file_process.h"

#include <QDir>

#include "app/app_context.h"
#include "app/language_page.h"

FileProcess::FileProcess(AppContext& ctx) : ctx_(ctx) {
    get_inf_file();
    list_idr_file();
}

void FileProcess::get_inf_file() {
    inf_files = QDir(QStringLiteral("./setup"))
                    .entryList({QStringLiteral("*.inf")}, QDir::Files, QDir::NoSort);
}

void FileProcess::list_idr_file() {
    QComboBox* box = ctx_.ui_app.comboBox_3;
    box->clear();
    // Drops two leading and six trailing characters: "12ABC34.inf" shows as "ABC".
    for (const QString& file : inf_files)
        box->addItem(file.mid(2, file.size() - 8));
    box->addItem(language_page::ui_text(QStringLiteral("添加型号"), ctx_.ui_app.language_mode));
}

void FileProcess::select_file() {}
