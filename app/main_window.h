// The main window: top bar, the seven pages and the counter bar.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <functional>

#include "ui_distance_page.h"
#include "ui_main_window.h"
#include "ui_modbus_page.h"
#include "ui_parameter_page.h"
#include "ui_terminal_page.h"
#include "ui_upgrade_page.h"
#include "ui_wave_page.h"

class WaveDarw;

// While the pages move into modules of their own, the window still carries every page's form.
class MainUi : public QMainWindow,
               public Ui_monitorWindow,
               public Ui_DistancePageForm,
               public Ui_ModbusPageForm,
               public Ui_ParameterPageForm,
               public Ui_TerminalPageForm,
               public Ui_UpgradePageForm,
               public Ui_WavePageForm {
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
    // The pages' widgets, by tab.
    QWidget* tab = nullptr;
    QWidget* tab_2 = nullptr;
    QWidget* tab_3 = nullptr;
    QWidget* tab_4 = nullptr;
    QWidget* tab_5 = nullptr;
    QWidget* tab_6 = nullptr;

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  signals:
    void progressChanged(int value);

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// Places `dialog` centred over `main` (cut to whole pixels).
void center_over(QWidget& dialog, const QWidget& main);
