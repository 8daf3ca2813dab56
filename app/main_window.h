// The main window: top bar, the seven pages and the counter bar.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>

#include "pages/widget_helpers.h"
#include "ui_distance_page.h"
#include "ui_main_window.h"
#include "ui_modbus_page.h"
#include "ui_parameter_page.h"
#include "ui_upgrade_page.h"

// While the pages move into modules of their own, the window still carries every page's form.
class MainWindow : public QMainWindow,
               public Ui_MainWindow,
               public Ui_DistancePageForm,
               public Ui_ModbusPageForm,
               public Ui_ParameterPageForm,
               public Ui_UpgradePageForm {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void move_center();

    std::atomic<int> current_tab{0};     // current page, kept by the page-change handler
    std::atomic<int> applied_distance_mode{0};      // distance protocol applied on page 0
    std::atomic<int> language_mode{0};  // 0 Chinese, 1 English
    QStringList openfile_name;          // firmware file dialog result: path, filter
    QString fileware_path;              // folder in which the firmware dialog opens
    // The pages' widgets, by tab.
    QWidget* tab = nullptr;
    QWidget* tab_2 = nullptr;
    QWidget* tab_3 = nullptr;
    QWidget* tab_5 = nullptr;

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  signals:
    void progressChanged(int value);

  protected:
    void closeEvent(QCloseEvent* event) override;
};

