/*
 * Builds the window from its form and turns widget events into the window's own signals, so that
 * handlers connect to the window and not to its widgets. Callers push state back through the
 * setters or the box references. The port state and the language are both kept here, because the
 * open button's caption depends on the two: show_port_state reads the language, and retranslate
 * passes the stored port state back to it. Closing runs on_close while the widgets still exist, so
 * their values can be saved.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QScreen>

#include "pages/texts.h"
#include "ui_main_window.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui_(new Ui::MainWindow) {
    ui_->setupUi(this);
    // Centred on the screen at the layout's size.
    move_center();
    ui_->baudRateBox->setCurrentIndex(2);  // 9600 baud, the sensors' factory speed
    // The sensor search opens from the right end of the tab row: the top bar is full at the
    // window's working width, and none of its controls moves.
    ui_->pageTabs->setCornerWidget(ui_->findSensorButton, Qt::TopRightCorner);
    // The window keeps its working size (the top-left corner stays where centring put it).
    resize(781, 735);
    setWindowIcon(QIcon(QStringLiteral(":/sensor.ico")));
    // The counters read as they will after every open.
    show_counters(0, 0);

    connect(ui_->openPortButton, &QPushButton::clicked, this, &MainWindow::openPortClicked);
    connect(ui_->moreSettingsButton, &QPushButton::clicked, this, &MainWindow::moreSettingsClicked);
    connect(ui_->findSensorButton, &QPushButton::clicked, this, &MainWindow::findSensorClicked);
    // activated fires for a choice by the user and not for setCurrentIndex, so filling the box or
    // restoring a setting does not reopen the port.
    connect(ui_->portBox, QOverload<int>::of(&QComboBox::activated), this, &MainWindow::portChosen);
    connect(ui_->baudRateBox, QOverload<int>::of(&QComboBox::activated), this,
            &MainWindow::speedChosen);
    // Unlike activated, toggled also fires when set_single_wire changes the box from code.
    connect(ui_->singleWireBox, &QCheckBox::toggled, this, &MainWindow::singleWireToggled);
    // A switch between the radios toggles both, one off and one on; the test lets through the
    // tick, so one switch gives one languageChosen.
    connect(ui_->chineseRadio, &QRadioButton::toggled, this, [this](bool ticked) {
        if (ticked)
            emit languageChosen(Language::Chinese);
    });
    connect(ui_->englishRadio, &QRadioButton::toggled, this, [this](bool ticked) {
        if (ticked)
            emit languageChosen(Language::English);
    });
    // This also fires when code changes the tab, so a page brought up by a search result is
    // activated like one the user clicked.
    connect(ui_->pageTabs, &QTabWidget::currentChanged, this, &MainWindow::pageChanged);
}

// Defined here because deleting the form through unique_ptr needs the complete Ui::MainWindow,
// which the header merely declares.
MainWindow::~MainWindow() = default;

void MainWindow::move_center() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    // On a 1920x1080 screen a 781x735 window goes to (569, 172); integer division drops the half
    // pixels.
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

QComboBox& MainWindow::port_box() {
    return *ui_->portBox;
}

QComboBox& MainWindow::speed_box() {
    return *ui_->baudRateBox;
}

QTabWidget& MainWindow::page_tabs() {
    return *ui_->pageTabs;
}

void MainWindow::set_port_controls_enabled(bool enabled) {
    // The casts give the list one element type, without which the loop's braces would not compile.
    for (QWidget* w : {static_cast<QWidget*>(ui_->portBox), static_cast<QWidget*>(ui_->baudRateBox),
                       static_cast<QWidget*>(ui_->openPortButton)})
        w->setEnabled(enabled);
}

bool MainWindow::port_controls_enabled() const {
    // The three controls are switched together, so the port box answers for them all.
    return ui_->portBox->isEnabled();
}

void MainWindow::show_port_state(bool open) {
    port_open_ = open;
    ui_->openPortButton->setText(
        texts::text_for(open ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"),
                        language_number(language_)));
}

void MainWindow::show_counters(int rx_count, int tx_count) {
    // The shown values start at -1, so the first call with 0 still writes both labels.
    if (rx_count != shown_rx_)
        ui_->rxCounterLabel->setText(QStringLiteral("RX: %1").arg(rx_count));
    if (tx_count != shown_tx_)
        ui_->txCounterLabel->setText(QStringLiteral("TX: %1").arg(tx_count));
    shown_rx_ = rx_count;
    shown_tx_ = tx_count;
}

bool MainWindow::single_wire() const {
    return ui_->singleWireBox->isChecked();
}

void MainWindow::set_single_wire(bool on) {
    ui_->singleWireBox->setChecked(on);
}

Language MainWindow::chosen_language() const {
    // With English not ticked the answer is Chinese, even if neither radio is ticked.
    return ui_->englishRadio->isChecked() ? Language::English : Language::Chinese;
}

void MainWindow::choose_language(Language language) {
    // Both radios are silenced until the function returns, since ticking one also unticks the
    // other; otherwise a language set from code would come back as a user's choice.
    const QSignalBlocker chinese(ui_->chineseRadio);
    const QSignalBlocker english(ui_->englishRadio);
    (language == Language::English ? ui_->englishRadio : ui_->chineseRadio)->setChecked(true);
}

void MainWindow::retranslate(Language language) {
    // Stored before show_port_state runs below, which takes the caption's language from this
    // field.
    language_ = language;
    const int n = language_number(language);
    const auto text = [n](const char* key) { return texts::text_for(QString::fromUtf8(key), n); };
    ui_->portLabel->setText(text("端口号"));
    ui_->baudRateLabel->setText(text("波特率"));
    ui_->singleWireBox->setText(text("单线通讯"));
    ui_->moreSettingsButton->setText(text("更多设置"));
    ui_->findSensorButton->setText(text("搜索传感器"));
    show_port_state(port_open_);
    setWindowTitle(text("Velkor超声波传感器调试助手") + QStringLiteral(" V1.0.3.4 64bit"));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An empty std::function throws when called, so a window without a close handler skips it.
    if (on_close)
        on_close();
    event->accept();
}
