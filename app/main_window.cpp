#include "app/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIntValidator>
#include <QScreen>

#include "pages/wave/wave_plot.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    Ui_MainWindow::setupUi(this);
    // The pages' contents; the shell puts them under their tabs.
    QWidget** page_slots[] = {&tab, &tab_3, &tab_4, &tab_5, &tab_6};
    for (QWidget** slot : page_slots)
        *slot = new QWidget();
    Ui_DistancePageForm::setupUi(tab);
    Ui_ParameterPageForm::setupUi(tab_3);
    Ui_TerminalPageForm::setupUi(tab_4);
    Ui_UpgradePageForm::setupUi(tab_5);
    Ui_WavePageForm::setupUi(tab_6);
    // Centred on the screen at the layout's size.
    move_center();
    // The logs of the distance and Modbus pages are for reading; they never take the focus.
    textEdit->setFocusPolicy(Qt::NoFocus);
    baudRateBox->setCurrentIndex(2);  // 9600 baud, the sensors' factory speed
    // The distance page starts with its first readout only; the protocol dialog shows more.
    label_3->setText(QString());
    for (QWidget* w : {static_cast<QWidget*>(lcdNumber_2), static_cast<QWidget*>(lcdNumber_3),
                       static_cast<QWidget*>(lcdNumber_4), static_cast<QWidget*>(label_5),
                       static_cast<QWidget*>(label_6), static_cast<QWidget*>(label_7)})
        w->hide();
    // The window keeps its working size (the top-left corner stays where centring put it).
    resize(781, 735);
    // Addresses are one byte, the register count two.
    lineEdit_37->setValidator(new QIntValidator(0, 255, lineEdit_37));
    // The upgrade progress reaches the bar through a signal, so any thread may report it.
    connect(this, &MainWindow::progressChanged, progressBar, &QProgressBar::setValue);
    progressBar->setValue(0);
    lineEdit_24->setReadOnly(true);  // the chosen firmware file is picked, not typed
    // The waveform page starts in its default display mode with the slider off and the
    // default frequency divider.
    radioButton_2->setChecked(true);
    horizontalSlider_2->setEnabled(false);
    spinBox->setValue(16);
    radioButton_7->setChecked(true);
    // The waveform plot fills its group box.
    wave_requester = new WaveDarw(this);
    auto* grid = new QGridLayout(groupBox_11);
    grid->addWidget(wave_requester->canvas(), 0, 0);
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
