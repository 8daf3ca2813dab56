// A whole application built in-process for a test: the real context with an injected port
// list and a captured console, in a temporary working directory. Widgets are found through
// the context or by object name; modal dialogs are answered with answer_next_modal().
#pragma once

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>

#include "app/app_context.h"

// Processes events until `done` holds or `ms` pass; returns whether it held.
bool wait_until(const std::function<bool()>& done, int ms = 5000);

// When the next modal dialog runs, `answer` is called with it (then it is closed unless the
// answer closed it). Returns a flag that becomes true once that happened.
std::shared_ptr<bool> answer_next_modal(std::function<void(QWidget*)> answer = {});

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
    MainWindow& ui() { return ctx_->main_window; }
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
            if (T* w = top->objectName() == name ? qobject_cast<T*>(top)
                                                 : top->findChild<T*>(name))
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
};
