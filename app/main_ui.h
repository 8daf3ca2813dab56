// The main window: top bar, the seven pages and the counter bar.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>

#include "ui_debug_tool.h"

class WaveDarw;

class MainUi : public QMainWindow, public Ui_monitorWindow {
    Q_OBJECT
  public:
    explicit MainUi(QWidget* parent = nullptr);
    ~MainUi() override;

    void move_center();

    int program_mode = 0;               // edition constant: the waveform page is shown
    std::atomic<int> select_tab{0};     // current page, kept by the page-change handler
    std::atomic<int> tab0_mode{0};      // distance protocol applied on page 0
    std::atomic<int> language_mode{0};  // 0 Chinese, 1 English
    QStringList openfile_name;          // firmware file dialog result: path, filter
    QString fileware_path;              // folder in which the firmware dialog opens
    WaveDarw* fig = nullptr;            // waveform controller with its plot canvas

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  signals:
    void progressChanged(int value);

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// Places `dialog` centred over `main` (cut to whole pixels).
void center_over(QWidget& dialog, const QWidget& main);
