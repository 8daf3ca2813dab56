// The main window frame: the top bar (port, speed, single wire, more settings, open button,
// language), the tab host the pages are put into, and the TX/RX counters. The pages bring
// their own forms; the shell reaches the frame's controls through its form.
#pragma once

#include <QMainWindow>
#include <atomic>
#include <functional>

#include "ui_main_window.h"

class MainWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void move_center();

    std::atomic<int> current_tab{0};    // current page, kept by the page-change handler
    std::atomic<int> language_mode{0};  // 0 Chinese, 1 English

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  protected:
    void closeEvent(QCloseEvent* event) override;
};
