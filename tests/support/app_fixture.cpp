/*
 * Builds the application in a temporary directory and drives it from the test with mouse clicks
 * and event processing. The environment's callbacks capture the fixture, so one mutex guards the
 * port list and console lines they share with the test. Waiting means polling while events are
 * processed, since the window's timers and queued calls need that to run. Construction goes from
 * environment to context to controls, and destruction goes backwards.
 */
#include "support/app_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include "app/shell.h"

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // Tested after done(), so even an `ms` of 0 checks the condition once.
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
    return true;
}

// Call this before the action that opens the dialog: a modal exec() blocks its caller, and the
// timer still fires inside the dialog's own event loop.
std::shared_ptr<bool> answer_next_modal(std::function<void(QWidget*)> answer) {
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, done, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before `answer` runs, which may process events and would otherwise let the timer
        // fire again for the same dialog. Deletion is deferred because this code runs from the
        // timer's own signal.
        timer->stop();
        timer->deleteLater();
        if (answer)
            answer(modal);
        // The dialog is used again here, so `answer` may close it but not delete it.
        if (modal->isVisible())
            modal->close();
        *done = true;
    });
    timer->start();
    return done;
}

AppFixture::AppFixture() : AppFixture(Options()) {}

AppFixture::AppFixture(Options options) {
    old_cwd_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    ports_ = options.ports;
    AppEnvironment env;
    env.list_ports = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return port_list::named(ports_);
    };
    env.console = [this](const QString& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        console_ << line;
    };
    env.port_refresh_ms = options.port_refresh_ms;
    // Runs after the defaults are set, so a test can replace them, and before the context receives
    // the environment.
    if (options.tweak)
        options.tweak(env);
    ctx_ = std::make_unique<AppContext>(env);
    controls_ = std::make_unique<WindowControls>(ctx_->main_window, *ctx_);
    if (options.start)
        start_application(*ctx_);
}

namespace {

// A widget of another type under this name counts as missing too.
template <class T>
T* child(MainWindow& window, const char* name) {
    T* w = window.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("the main window has no %s", name);
    return w;
}

}  // namespace

WindowControls::WindowControls(MainWindow& w, AppContext& ctx)
    : window(w),
      portLabel(child<QLabel>(w, "portLabel")),
      portBox(child<QComboBox>(w, "portBox")),
      baudRateLabel(child<QLabel>(w, "baudRateLabel")),
      baudRateBox(child<QComboBox>(w, "baudRateBox")),
      singleWireBox(child<QCheckBox>(w, "singleWireBox")),
      moreSettingsButton(child<QPushButton>(w, "moreSettingsButton")),
      openPortButton(child<QPushButton>(w, "openPortButton")),
      findSensorButton(child<QPushButton>(w, "findSensorButton")),
      chineseRadio(child<QRadioButton>(w, "chineseRadio")),
      englishRadio(child<QRadioButton>(w, "englishRadio")),
      pageTabs(child<QTabWidget>(w, "pageTabs")),
      txCounterLabel(child<QLabel>(w, "txCounterLabel")),
      rxCounterLabel(child<QLabel>(w, "rxCounterLabel")),
      language_mode(ctx.language),
      current_tab(ctx.current_tab),
      on_close(w.on_close) {}

// The context goes while the members its callbacks use still exist, and the working directory is
// restored before dir_ removes the temporary one.
AppFixture::~AppFixture() {
    controls_.reset();
    ctx_.reset();
    QDir::setCurrent(old_cwd_);
}

void AppFixture::set_ports(const QStringList& ports) {
    std::lock_guard<std::mutex> lock(mutex_);
    ports_ = ports;
}

QStringList AppFixture::console() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return console_;
}

// Matches a whole line exactly, not a part of one.
bool AppFixture::console_has(const QString& line) const {
    return console().contains(line);
}

bool AppFixture::wait_console(const QString& line, int ms) const {
    return wait_until([&] { return console_has(line); }, ms);
}

bool AppFixture::open_port(const QString& name, const QString& speed) {
    WindowControls& u = ui();
    refresh_ports(*ctx_);
    // Entries show a short form of their name; the whole name is their data.
    const int index = u.portBox->findData(name);
    if (index < 0)
        return false;
    u.portBox->setCurrentIndex(index);
    u.baudRateBox->setCurrentIndex(u.baudRateBox->findText(speed));
    // The same button also closes the port, so it is clicked only while its caption, in either
    // language, offers to open.
    if (u.openPortButton->text() != QStringLiteral("打开串口") &&
        u.openPortButton->text() != QStringLiteral("Open Port"))
        return false;
    QTest::mouseClick(u.openPortButton, Qt::LeftButton);
    return ctx_->serial_link.is_open() && ctx_->link_open.get();
}

bool AppFixture::close_port() {
    QTest::mouseClick(ui().openPortButton, Qt::LeftButton);
    return !ctx_->serial_link.is_open();
}

void AppFixture::send(const QByteArray& bytes) {
    ctx_->link->run_sync([this, bytes] { ctx_->serial_link.send_data(bytes); });
}

void AppFixture::go_to_page(int page) {
    ui().pageTabs->setCurrentIndex(page);
}
