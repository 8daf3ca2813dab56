// The main window: top bar, the seven pages and the counter bar.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>

#include "pages/widget_helpers.h"
#include "ui_main_window.h"
#include "ui_modbus_page.h"

// While the pages move into modules of their own, the window still carries every page's form.
class MainWindow : public QMainWindow,
               public Ui_MainWindow,
               public Ui_ModbusPageForm {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void move_center();

    std::atomic<int> current_tab{0};     // current page, kept by the page-change handler
    std::atomic<int> language_mode{0};  // 0 Chinese, 1 English
    // The pages' widgets, by tab.
    QWidget* tab_2 = nullptr;

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  protected:
    void closeEvent(QCloseEvent* event) override;
};

