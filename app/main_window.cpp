#include "app/main_window.h"

#include <QCloseEvent>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    // Centred on the screen at the layout's size.
    move_center();
    baudRateBox->setCurrentIndex(2);  // 9600 baud, the sensors' factory speed
    // The sensor search opens from the right end of the tab row: the top bar is full at the
    // window's working width, and none of its controls moves.
    pageTabs->setCornerWidget(findSensorButton, Qt::TopRightCorner);
    // The window keeps its working size (the top-left corner stays where centring put it).
    resize(781, 735);
    setWindowIcon(QIcon(QStringLiteral(":/sensor.ico")));
    // The counters read as they will after every open.
    txCounterLabel->setText(QStringLiteral("TX: %1").arg(0));
    rxCounterLabel->setText(QStringLiteral("RX: %1").arg(0));
}

MainWindow::~MainWindow() = default;

void MainWindow::move_center() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (on_close)
        on_close();
    event->accept();
}
