// The model editor of page 1: a table of registers (access, register number, name) that is
// saved as a model file under ./setup. It keeps its rows and name between openings.
#pragma once

#include <QDialog>
#include <functional>

#include "ui_model_editor_dialog.h"

class PortWarningDialog;

class MbList : public QDialog, public Ui_mb_list_Dialog {
    Q_OBJECT
  public:
    MbList(QWidget& main_window, PortWarningDialog& warning);

    void move_center();
    void open_mb_list();  // centred over the main window, modal
    void add_button();
    void sub_button();
    void ok_button();
    void save_table_val();
    void close_mb_list();

    int maxval = 99;
    // The folder the models are saved in.
    QString folder = QStringLiteral("./setup");
    // Called with the model name after a save, once the editor has closed.
    std::function<void(const QString&)> saved;

  private:
    int count_or(int empty) const;
    void set_rows(int count);
    void warn(const QString& text);

    QWidget& main_;
    PortWarningDialog& warning_;
};
