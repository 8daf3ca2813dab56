// The main window frame: the top bar (port, speed, single wire, more settings, open button,
// language), the tab host the pages are put into, and the TX/RX counters. The pages bring
// their own forms. The frame's form is its own: the shell works through what the frame
// offers here (its port and speed boxes, its tab host, its captions and its signals).
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

#include "pages/language.h"

class QComboBox;
class QTabWidget;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void move_center();

    // The port box (the machine's ports, then the network ports used before), the speed box
    // and the tab host of the pages.
    QComboBox& port_box();
    QComboBox& speed_box();
    QTabWidget& page_tabs();

    // The port, speed and open controls take no input while a port operation runs.
    void set_port_controls_enabled(bool enabled);
    bool port_controls_enabled() const;
    // The open button's caption: "打开串口" while the port is closed, "关闭串口" while open.
    void show_port_state(bool open);
    // The TX/RX counters (a label changes only when its value does).
    void show_counters(int rx_count, int tx_count);

    // The "单线通讯" box.
    bool single_wire() const;
    void set_single_wire(bool on);
    // The language radio that is ticked; setting it emits nothing.
    Language chosen_language() const;
    void choose_language(Language language);

    // Every text of the frame and the window title in `language`; the open button's caption
    // follows the port state last shown.
    void retranslate(Language language);

    // Run by closeEvent before the window closes (writes the settings file).
    std::function<void()> on_close;

  signals:
    void openPortClicked();
    void moreSettingsClicked();
    void findSensorClicked();
    // The user chose an entry of the port box or the speed box.
    void portChosen();
    void speedChosen();
    void singleWireToggled(bool on);
    // The user ticked a language radio (an untick is no choice).
    void languageChosen(Language language);
    // Another page came on screen.
    void pageChanged(int tab);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::unique_ptr<Ui::MainWindow> ui_;
    Language language_ = Language::Chinese;
    bool port_open_ = false;
    int shown_rx_ = -1;  // the counters on the labels
    int shown_tx_ = -1;
};
