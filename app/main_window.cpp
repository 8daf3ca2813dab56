#include "app/main_window.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    Ui_MainWindow::setupUi(this);
    // The pages' contents; the shell puts them under their tabs.
    QWidget** page_slots[] = {&tab_2};
    for (QWidget** slot : page_slots)
        *slot = new QWidget();
    Ui_ModbusPageForm::setupUi(tab_2);
    // Centred on the screen at the layout's size.
    move_center();
    // The log of the Modbus page is for reading; it never takes the focus.
    textEdit_2->setFocusPolicy(Qt::NoFocus);
    baudRateBox->setCurrentIndex(2);  // 9600 baud, the sensors' factory speed
    // The window keeps its working size (the top-left corner stays where centring put it).
    resize(781, 735);
    // The Modbus table is filled by the program, never edited in place.
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Addresses are one byte, the register count two.
    lineEdit->setValidator(new QIntValidator(0, 255, lineEdit));
    lineEdit_2->setValidator(new QIntValidator(0, 65535, lineEdit_2));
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
