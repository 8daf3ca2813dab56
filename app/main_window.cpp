#include "app/main_window.h"

#include <QCloseEvent>
#include <QIntValidator>
#include <QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    Ui_MainWindow::setupUi(this);
    // The pages' contents; the shell puts them under their tabs.
    QWidget** page_slots[] = {&tab, &tab_2, &tab_3, &tab_5};
    for (QWidget** slot : page_slots)
        *slot = new QWidget();
    Ui_DistancePageForm::setupUi(tab);
    Ui_ModbusPageForm::setupUi(tab_2);
    Ui_ParameterPageForm::setupUi(tab_3);
    Ui_UpgradePageForm::setupUi(tab_5);
    // Centred on the screen at the layout's size.
    move_center();
    // The logs of the distance and Modbus pages are for reading; they never take the focus.
    textEdit->setFocusPolicy(Qt::NoFocus);
    textEdit_2->setFocusPolicy(Qt::NoFocus);
    baudRateBox->setCurrentIndex(2);  // 9600 baud, the sensors' factory speed
    // The distance page starts with its first readout only; the protocol dialog shows more.
    label_3->setText(QString());
    for (QWidget* w : {static_cast<QWidget*>(lcdNumber_2), static_cast<QWidget*>(lcdNumber_3),
                       static_cast<QWidget*>(lcdNumber_4), static_cast<QWidget*>(label_5),
                       static_cast<QWidget*>(label_6), static_cast<QWidget*>(label_7)})
        w->hide();
    // The window keeps its working size (the top-left corner stays where centring put it).
    resize(781, 735);
    // The Modbus table is filled by the program, never edited in place.
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Addresses are one byte, the register count two.
    lineEdit->setValidator(new QIntValidator(0, 255, lineEdit));
    lineEdit_2->setValidator(new QIntValidator(0, 65535, lineEdit_2));
    // The upgrade progress reaches the bar through a signal, so any thread may report it.
    connect(this, &MainWindow::progressChanged, progressBar, &QProgressBar::setValue);
    progressBar->setValue(0);
    lineEdit_24->setReadOnly(true);  // the chosen firmware file is picked, not typed
    // The parameter page starts with the default frequency divider.
    spinBox->setValue(16);
    radioButton_7->setChecked(true);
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
