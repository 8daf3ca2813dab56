/*
 * Keeps a combo box in step with the model files of a folder and loads the model chosen in it.
 * scan_models fills model_files and refill_box shows them, so a changed folder needs both calls in
 * that order. select_file then either opens the editor or hands the chosen model to the page
 * through model_loaded.
 */
#include "pages/modbus/model_box.h"

#include <QComboBox>

#include "pages/texts.h"

ModelList::ModelList(QComboBox& box, const Language& language) : box_(box), language_(language) {
    scan_models();
    refill_box();
}

void ModelList::scan_models() {
    model_files.clear();
    for (const QString& name : modbus_model::model_names(folder))
        model_files << QStringLiteral("__%1__.inf").arg(name);
}

void ModelList::refill_box() {
    const int count = box_.count();
    // Taken before the clear and by position, because the add entry's text may differ after a
    // language change.
    const bool on_add = count > 0 && box_.currentIndex() == count - 1;
    const QString current = box_.currentText();
    box_.clear();
    // The name is dereferenced unchecked, so model_files must hold only names of the form
    // scan_models builds.
    for (const QString& file : model_files)
        box_.addItem(*modbus_model::model_name_of_file(file));
    box_.addItem(texts::text_for(QStringLiteral("添加型号"), language_number(language_)));
    if (on_add) {
        box_.setCurrentIndex(box_.count() - 1);
        return;
    }
    const int again = box_.findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A match at the last place is the add entry, not the old model, so it is ignored. Index 0 is
    // then the first model, or the add entry when there are no models.
    box_.setCurrentIndex(again >= 0 && again < box_.count() - 1 ? again : 0);
}

void ModelList::select_file() {
    const int index = box_.currentIndex();
    if (index < 0)
        return;
    // The add entry is known by its place, so a model that happens to carry the add entry's
    // text still loads.
    if (index == box_.count() - 1) {
        if (started && open_editor)
            open_editor();
        return;
    }
    model_name = box_.currentText();
    load_model();
}

bool ModelList::on_add_entry() const {
    return box_.count() > 0 && box_.currentIndex() == box_.count() - 1;
}

void ModelList::load_model() {
    const modbus_model::Model model =
        modbus_model::read_model(modbus_model::model_file_path(folder, model_name));
    if (model_loaded)
        model_loaded(model);
}
