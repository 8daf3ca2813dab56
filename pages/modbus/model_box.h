// The model lister of page 1: the model files under ./setup, the model box that lists them
// followed by the add entry, and the loading of the chosen model.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "pages/language.h"
#include "pages/modbus/modbus_model.h"

class QComboBox;

class ModelList {
  public:
    // Reads the model list and fills the model box.
    ModelList(QComboBox& box, const Language& language);

    // The folder of the model files, relative to the working directory.
    QString folder = QStringLiteral("./setup");
    // The model files (file names of the form "__<name>__.inf"), sorted by model name.
    QStringList model_files;
    // The model name last selected.
    QString model_name;

    // The page's side, set when the page is built.
    std::function<void()> open_editor;
    std::function<void(const modbus_model::Model&)> model_loaded;
    // Set once start-up is over: from then on choosing the add entry opens the editor. During
    // start-up an empty model folder leaves the box on its add entry without a dialog.
    bool started = false;

    // Reads the model file names of the folder again.
    void scan_models();
    // Rebuilds the box (model names, then the add entry in the current language), keeping the
    // entry it showed when that is still there.
    void refill_box();
    // The box's current entry: the add entry opens the editor, a model is loaded.
    void select_file();
    // Whether the box shows its add entry (known by its place, the last entry).
    bool on_add_entry() const;
    // Loads the model named model_name.
    void load_model();

  private:
    QComboBox& box_;
    const Language& language_;
};
