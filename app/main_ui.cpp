#include "app/main_ui.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIntValidator>
#include <QScreen>

#include "wave/wave_darw.h"

MainUi::MainUi(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);                          // 1. the layout
    move_center();                          // 2. centred at the layout's size
    textEdit->setFocusPolicy(Qt::NoFocus);  // 3. page 0 and 1 logs
    textEdit_2->setFocusPolicy(Qt::NoFocus);
    comboBox_2->setCurrentIndex(2);  // 4. 9600 baud
    // 5. the fields above take their initial values.
    // 6. page 0 shows its first readout only.
    label_3->setText(QString());
    for (QWidget* w : {static_cast<QWidget*>(lcdNumber_2), static_cast<QWidget*>(lcdNumber_3),
                       static_cast<QWidget*>(lcdNumber_4), static_cast<QWidget*>(label_5),
                       static_cast<QWidget*>(label_6), static_cast<QWidget*>(label_7)})
        w->hide();
    tabWidget->setCurrentIndex(4);  // 7. firmware upgrade page
    resize(781, 735);               // 8. keeping the top-left corner
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);  // 9.
    lineEdit->setValidator(new QIntValidator(0, 255, lineEdit));      // 10. input limits
    lineEdit_37->setValidator(new QIntValidator(0, 255, lineEdit_37));
    lineEdit_2->setValidator(new QIntValidator(0, 65535, lineEdit_2));
    connect(this, &MainUi::progressChanged, progressBar, &QProgressBar::setValue);  // 11.
    progressBar->setValue(0);
    lineEdit_24->setReadOnly(true);   // 12.
    radioButton_2->setChecked(true);  // 13. waveform display mode
    horizontalSlider_2->setEnabled(false);
    spinBox->setValue(16);  // 14. frequency divider
    radioButton_7->setChecked(true);
    fig = new WaveDarw(this);  // 15. the plot on page 5
    auto* grid = new QGridLayout(groupBox_11);
    grid->addWidget(fig->canvas(), 0, 0);
    setWindowIcon(QIcon(QStringLiteral(":/sensor.ico")));  // 16.
    // The counters read as they will after every open.
    label_14->setText(QStringLiteral("TX: %1").arg(0));
    label_15->setText(QStringLiteral("RX: %1").arg(0));
}

MainUi::~MainUi() = default;

void MainUi::move_center() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

void MainUi::closeEvent(QCloseEvent* event) {
    if (on_close)
        on_close();
    event->accept();
}

void center_over(QWidget& dialog, const QWidget& main) {
    // Centre at the size it will be shown at: a layout may need more than the stored size.
    dialog.ensurePolished();
    dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
    const int x = main.x() + (main.width() - dialog.width()) / 2;
    const int y = main.y() + (main.height() - dialog.height()) / 2;
    dialog.move(x, y);
}
