// The model editor of page 1: a table of registers (access, register number, name) that is
// saved as a model file under ./setup. It keeps its rows and name between openings.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "pages/text_rows.h"

namespace Ui {
class ModelEditorDialog;
}

class ModelEditorDialog : public QDialog {
    Q_OBJECT
  public:
    // `warn` shows a warning text in the program's warning dialog (modal) and returns when the
    // user has closed it.
    ModelEditorDialog(QWidget& window, std::function<void(const QString&)> warn);
    ~ModelEditorDialog() override;

    void move_center();
    void show_centred();  // centred over the main window, modal
    void add_row();
    void remove_row();
    void apply_count();
    void save_model();
    void close_editor();
    // Its fixed texts for the page's retranslate.
    std::vector<TextRow> text_rows();

    int max_registers = 99;
    // The folder the models are saved in.
    QString folder = QStringLiteral("./setup");
    // Called with the model name after a save, once the editor has closed.
    std::function<void(const QString&)> saved;

  private:
    int count_or(int empty) const;
    void set_rows(int count);
    void warn(const QString& text);

    std::unique_ptr<Ui::ModelEditorDialog> ui_;
    QWidget& window_;
    std::function<void(const QString&)> warn_;
};
