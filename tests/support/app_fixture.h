// A whole application built in-process for a test: the real context with an injected port
// list and a captured console, in a temporary working directory. Widgets are found through
// the context or by object name; modal dialogs are answered with answer_next_modal().
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/app_context.h"
// The pages, so that a test reaches each one by its type (AppContext::page).
#include "pages/distance/distance_page.h"
#include "pages/modbus/modbus_page.h"
#include "pages/parameters/parameter_page.h"
#include "pages/terminal/terminal_page.h"
#include "pages/upgrade/upgrade_page.h"
#include "pages/wave/wave_page.h"

// Processes events until `done` holds or `ms` pass; returns whether it held.
bool wait_until(const std::function<bool()>& done, int ms = 5000);

// When the next modal dialog runs, `answer` is called with it (then it is closed unless the
// answer closed it). Returns a flag that becomes true once that happened.
std::shared_ptr<bool> answer_next_modal(std::function<void(QWidget*)> answer = {});

// The main window and the controls of its frame, found by object name as a user reaches them,
// with the window's language and the page on screen (which the link thread reads).
struct WindowControls {
    WindowControls(MainWindow& window, AppContext& ctx);

    MainWindow& window;
    QLabel* portLabel;
    QComboBox* portBox;
    QLabel* baudRateLabel;
    QComboBox* baudRateBox;
    QCheckBox* singleWireBox;
    QPushButton* moreSettingsButton;
    QPushButton* openPortButton;
    QPushButton* findSensorButton;
    QRadioButton* chineseRadio;
    QRadioButton* englishRadio;
    QTabWidget* pageTabs;
    QLabel* txCounterLabel;
    QLabel* rxCounterLabel;
    Language& language_mode;
    SharedValue<int>& current_tab;
    std::function<void()>& on_close;

    // The window itself.
    void show() { window.show(); }
    bool close() { return window.close(); }
    bool isVisible() const { return window.isVisible(); }
    void move(int x, int y) { window.move(x, y); }
    int x() const { return window.x(); }
    int y() const { return window.y(); }
    int width() const { return window.width(); }
    int height() const { return window.height(); }
    QSize size() const { return window.size(); }
    QString windowTitle() const { return window.windowTitle(); }
    QIcon windowIcon() const { return window.windowIcon(); }
    template <class T>
    T findChild(const QString& name = QString()) const {
        return window.findChild<T>(name);
    }
    template <class T>
    QList<T> findChildren(const QString& name = QString()) const {
        return window.findChildren<T>(name);
    }
};

// The control with this object name inside `parent` (a dialog whose form is its own); the
// test ends when there is none of that type.
template <class T>
T* named_control(QWidget& parent, const char* name) {
    T* control = parent.findChild<T*>(QString::fromLatin1(name));
    if (!control)
        qFatal("%s has no control named %s", qPrintable(parent.objectName()), name);
    return control;
}

class AppFixture {
  public:
    struct Options {
        QStringList ports;
        int port_refresh_ms = 2000;
        bool start = true;  // run restore_start_up_state and make the connections
        std::function<void(AppEnvironment&)> tweak;
    };
    AppFixture();
    explicit AppFixture(Options options);
    ~AppFixture();

    AppContext& ctx() { return *ctx_; }
    WindowControls& ui() { return *controls_; }
    QString dir() const { return dir_.path(); }

    void set_ports(const QStringList& ports);
    QStringList console() const;
    bool console_has(const QString& line) const;
    bool wait_console(const QString& line, int ms = 5000) const;

    // Clicks the open button and waits for the caption; fails the test otherwise.
    bool open_port(const QString& name, const QString& speed = QStringLiteral("9600"));
    bool close_port();
    // Runs a send on the link thread, as the engine or page 3's button would.
    void send(const QByteArray& bytes);
    void go_to_page(int page);

    // The control with this object name in the window or one of the program's dialogs;
    // nullptr when there is none of that type.
    template <class T>
    T* find(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (T* w = top->objectName() == name ? qobject_cast<T*>(top) : top->findChild<T*>(name))
                return w;
        return nullptr;
    }

  private:
    QTemporaryDir dir_;
    QString old_cwd_;
    mutable std::mutex mutex_;
    QStringList ports_;
    QStringList console_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<WindowControls> controls_;
};
