// The model lister of page 1: the model files under ./setup.
#pragma once

#include <QStringList>

class AppContext;

class FileProcess {
  public:
    explicit FileProcess(AppContext& ctx);

    QStringList inf_files;

    void get_inf_file();
    void list_idr_file();
    void select_file();

  private:
    AppContext& ctx_;
};
