// The Designer layouts, built bare on plain Qt hosts: every control that the program finds by
// object name exists with the right kind, on the right page and in the right group, with the
// entries, texts and states the program starts from; the frame of the main window, the
// exclusive choices, the dialogs' fixed geometry, the serial-settings buttons, the fit of every
// page at the window's working size, and the compiled-in window icon.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QResource>
#include <QSlider>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "ui_distance_page.h"
#include "ui_distance_protocol_dialog.h"
#include "ui_main_window.h"
#include "ui_modbus_page.h"
#include "ui_model_editor_dialog.h"
#include "ui_parameter_page.h"
#include "ui_port_warning_dialog.h"
#include "ui_register_write_dialog.h"
#include "ui_serial_settings_dialog.h"
#include "ui_terminal_page.h"
#include "ui_upgrade_page.h"
#include "ui_wave_page.h"

// The resource lives in the program's static library; pull it into this executable.
static void init_icon_resource() {
    // Q_INIT_RESOURCE must not be used inside a namespace, which is why this function is static at
    // file level and stands before the unnamed namespace.
    Q_INIT_RESOURCE(resource);
}

namespace {

constexpr int kOutsideTabs = -1;  // top bar, counter bar, or a dialog

// The window frame with every page's form under its tab, in front of the hidden seventh, as
// the program puts them together.
struct WindowForms {
    // The forms hold plain pointers into the widgets they create and own nothing. The widgets
    // belong to the window passed to setupUi, so a form must not be used after its window is gone.
    Ui_MainWindow frame;
    Ui_DistancePageForm distance;
    Ui_ModbusPageForm modbus;
    Ui_ParameterPageForm parameters;
    Ui_TerminalPageForm terminal;
    Ui_UpgradePageForm upgrade;
    Ui_WavePageForm wave;

    // The frame goes first because it creates the tab widget the pages are put into. Each page
    // form then sets up its own plain host and gives that host its object name.
    void setupUi(QMainWindow* main) {
        frame.setupUi(main);
        // Created without parents; insertTab below hands each of them to the tab widget, which
        // deletes them with the window.
        QWidget* pages[6];
        for (QWidget*& page : pages)
            page = new QWidget();
        // The array position decides the tab number, and the page column of the controls table
        // refers to exactly these numbers, 0 to 5.
        distance.setupUi(pages[0]);
        modbus.setupUi(pages[1]);
        parameters.setupUi(pages[2]);
        terminal.setupUi(pages[3]);
        upgrade.setupUi(pages[4]);
        wave.setupUi(pages[5]);
        // Inserting at 0 to 5 pushes the tab that the frame already holds to index 6. The captions
        // stay empty since no test here reads them.
        for (int i = 0; i < 6; ++i)
            frame.pageTabs->insertTab(i, pages[i], QString());
    }
};

// One host per layout, named after the layout's class. The program's own classes add
// behaviour on top; these hold nothing but what the layouts declare.
struct Layouts {
    // Every host stands next to the form that was set up on it. The widgets are reached through
    // the form's pointers or by object name, and they live as long as this struct.
    QMainWindow main;
    WindowForms mainUi;
    QDialog protocol;
    Ui_DistanceProtocolDialog protocolUi;
    QDialog models;
    Ui_ModelEditorDialog modelsUi;
    QDialog write;
    Ui_RegisterWriteDialog writeUi;
    QDialog serial;
    Ui_SerialSettingsDialog serialUi;
    QDialog warning;
    Ui_PortWarningDialog warningUi;

    Layouts() {
        mainUi.setupUi(&main);
        protocolUi.setupUi(&protocol);
        modelsUi.setupUi(&models);
        writeUi.setupUi(&write);
        serialUi.setupUi(&serial);
        warningUi.setupUi(&warning);
    }

    // Finds a host by the object name that setupUi gave it, so the layout column of the controls
    // table can name its window directly. An unknown name gives null, which the caller checks.
    QWidget* host(const QString& layoutClass) {
        for (QWidget* w : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&protocol),
                           static_cast<QWidget*>(&models), static_cast<QWidget*>(&write),
                           static_cast<QWidget*>(&serial), static_cast<QWidget*>(&warning)}) {
            if (w->objectName() == layoutClass)
                return w;
        }
        return nullptr;
    }
};

// What a layout item is, for comparing the order of a row: a widget's object name, a fixed
// gap "<fixed N>" or a stretching gap "<stretch>".
QStringList rowItems(QLayout* layout) {
    // Turns a row into a list of names so that order and gaps can be compared in one step. The top
    // bar, for instance, contains "<fixed 28>" between moreSettingsButton and openPortButton.
    QStringList out;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget()) {
            out << item->widget()->objectName();
        } else if (QSpacerItem* gap = item->spacerItem()) {
            // The horizontal policy alone decides between the two kinds of gap, so this suits rows
            // only and not columns.
            if (gap->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
                out << QStringLiteral("<fixed %1>").arg(gap->sizeHint().width());
            else
                out << QStringLiteral("<stretch>");
        } else {
            // A nested layout appears as one entry and its contents are not listed.
            out << QStringLiteral("<layout>");
        }
    }
    return out;
}

// Values compare by meaning: booleans as booleans, texts as texts, everything else
// (numbers and enumerations) as whole numbers.
bool sameValue(const QVariant& actual, const QVariant& expected) {
    // Reading a property that does not exist gives an invalid value. Without this check it would
    // convert to 0 and match an expected 0, so a misspelled property name could pass.
    if (!actual.isValid())
        return false;
    // The type of the expected value chooses the comparison, as that is the side written out in
    // the test data.
    switch (expected.userType()) {
        case QMetaType::Bool:
            // Both sides must be boolean here, so a number that happens to be non-zero does not
            // pass for true.
            return actual.userType() == QMetaType::Bool && actual.toBool() == expected.toBool();
        case QMetaType::QString:
            return actual.toString() == expected.toString();
        default:
            // Lets an enumeration be compared with the plain int in the table: an orientation
            // property holding Qt::Horizontal equals the expected int(Qt::Horizontal). A value
            // that cannot be converted to a number fails instead of counting as 0.
            return actual.canConvert<qlonglong>() && actual.toLongLong() == expected.toLongLong();
    }
}

}  // namespace

// Tests that only read share one set of layouts. Those that click, retitle or resize build a
// window or dialog of their own, so the shared set keeps its starting state and the order of the
// tests does not matter.
class TestLayouts : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void controls_data();
    void controls();

    void mainWindowFrame();
    void pages();

    void exclusiveChoices_data();
    void exclusiveChoices();
    void resumeOptionTogglesAlone();

    void dialogFrames();
    void serialSettingsButtons_data();
    void serialSettingsButtons();

    void workingSize_data();
    void workingSize();

    void windowIcon();

  private:
    // Filled in initTestCase and released in cleanupTestCase, so the widgets exist only while the
    // application object does.
    std::unique_ptr<Layouts> layouts;
};

// The icon resource is registered before the layouts are built and stays registered for
// windowIcon, which reads it by path.
void TestLayouts::initTestCase() {
    init_icon_resource();
    layouts = std::make_unique<Layouts>();
}

// Deletes the widgets explicitly at the end of the run, before the application object goes away.
void TestLayouts::cleanupTestCase() {
    layouts.reset();
}

// ----------------------------------------------------------------------------------------
// Controls by object name. `content` is, by kind: a combo box's entries (an empty list means
// none); a table's header labels followed by its cells row by row; otherwise the caption,
// title or text (an empty list means the text is not checked). `props` are Qt properties
// that must hold the given values.

void TestLayouts::controls_data() {
    // The order of the columns must match the order in which the row helper below streams its
    // values.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("content");
    QTest::addColumn<QVariantMap>("props");

    QString layout;
    // Captures layout by reference, so each assignment to it further down redirects all the rows
    // that follow. The row's name combines both parts, as in "MainWindow/portLabel".
    auto row = [&layout](const char* name, const char* kind, int page, const char* group,
                         const QStringList& content = {}, const QVariantMap& props = {}) {
        QTest::addRow("%s/%s", qPrintable(layout), name)
            << layout << QString::fromLatin1(name) << QString::fromLatin1(kind) << page
            << QString::fromLatin1(group) << content << props;
    };
    // Check states are compared as booleans, which makes the starting choice of every tick box and
    // radio button part of the test.
    const QVariantMap unticked{{"checked", false}};
    const QVariantMap ticked{{"checked", true}};
    const QVariantMap readOnly{{"readOnly", true}};
    const int bar = kOutsideTabs;

    layout = "MainWindow";
    // Top bar and counter bar.
    row("portLabel", "QLabel", bar, "", {"端口号"});
    // For a combo box the empty list is an actual expectation: the layout must not bring any port
    // entries along.
    row("portBox", "QComboBox", bar, "", {});
    row("baudRateLabel", "QLabel", bar, "", {"波特率"});
    // The entries are compared as a list, so the order of the speeds counts as well as their
    // presence.
    row("baudRateBox", "QComboBox", bar, "",
        {"2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "76800", "115200",
         "128000"});
    row("singleWireBox", "QCheckBox", bar, "", {"单线通讯"}, unticked);
    row("moreSettingsButton", "QPushButton", bar, "", {"更多设置"});
    row("openPortButton", "QPushButton", bar, "", {"打开串口"});
    row("chineseRadio", "QRadioButton", bar, "", {"中文"}, unticked);
    row("englishRadio", "QRadioButton", bar, "", {"Enlish"}, unticked);
    // Seven tabs are the six page forms plus the frame's own last one. The tab widget itself
    // belongs to no page, hence the bar value.
    row("pageTabs", "QTabWidget", bar, "", {}, {{"count", 7}});
    row("txCounterLabel", "QLabel", bar, "", {"TX:"});
    row("rxCounterLabel", "QLabel", bar, "", {"RX:"});

    // Page 0: distance.
    row("distanceLabel1", "QLabel", 0, "", {""});
    row("distanceLabel2", "QLabel", 0, "", {"2："});
    row("distanceLabel3", "QLabel", 0, "", {"3："});
    row("distanceLabel4", "QLabel", 0, "", {"4："});
    // The number displays have no caption, so only kind, page and group are checked for them.
    row("distanceDisplay1", "QLCDNumber", 0, "");
    row("distanceDisplay2", "QLCDNumber", 0, "");
    row("distanceDisplay3", "QLCDNumber", 0, "");
    row("distanceDisplay4", "QLCDNumber", 0, "");
    row("distanceLogGroup", "QGroupBox", 0, "", {"数据"});
    // A list holding one empty string differs from an empty list: it demands that the text be
    // empty, whereas an empty list leaves the text unchecked.
    row("distanceLogView", "QTextEdit", 0, "distanceLogGroup", {""});
    row("distanceCaptureBox", "QCheckBox", 0, "distanceLogGroup", {"保存数据"}, unticked);
    row("distanceClearLogButton", "QPushButton", 0, "distanceLogGroup", {"清除接收"});
    row("protocolSettingsButton", "QPushButton", 0, "distanceLogGroup", {"设置"});

    // Page 1: Modbus registers.
    row("modelLabel", "QLabel", 1, "", {"型号"});
    row("modelBox", "QComboBox", 1, "", {});
    row("slaveAddressLabel", "QLabel", 1, "", {"从机地址"});
    row("slaveAddressEdit", "QLineEdit", 1, "", {"1"});
    row("pollTimeoutLabel", "QLabel", 1, "", {"超时ms"});
    row("pollTimeoutEdit", "QLineEdit", 1, "", {"500"});
    // Only the three headers are listed, and that also states that the table starts without rows,
    // because any row would add its cells to the compared list.
    row("registerTable", "QTableWidget", 1, "", {"地址", "名称", "值"});
    row("modbusLogGroup", "QGroupBox", 1, "", {"数据"});
    row("modbusLogView", "QTextEdit", 1, "modbusLogGroup", {""});
    row("modbusCaptureBox", "QCheckBox", 1, "modbusLogGroup", {"保存数据"}, unticked);
    row("modbusClearLogButton", "QPushButton", 1, "modbusLogGroup", {"清除接收"});

    // Page 2: parameters.
    row("switchOutputGroup", "QGroupBox", 2, "", {"开关量"});
    row("thresholdLabel", "QLabel", 2, "switchOutputGroup", {"门限值mm"});
    row("thresholdEdit", "QLineEdit", 2, "switchOutputGroup", {"1000"});
    row("setThresholdButton", "QPushButton", 2, "switchOutputGroup", {"设置"});
    row("polarityLabel", "QLabel", 2, "switchOutputGroup", {"输出极性"});
    row("polarityBox", "QComboBox", 2, "switchOutputGroup", {"正输出", "负输出"},
        {{"currentIndex", 0}});
    row("setPolarityButton", "QPushButton", 2, "switchOutputGroup", {"设置"});
    row("switchStatusCaptionLabel", "QLabel", 2, "switchOutputGroup", {"状态:"});
    row("switchStatusLabel", "QLabel", 2, "switchOutputGroup", {""});
    row("frequencyGroup", "QGroupBox", 2, "", {"调频模式"});
    // One of the three modes is ticked from the start and the other two are not, so the page opens
    // with exactly one choice made.
    row("autoFrequencyRadio", "QRadioButton", 2, "frequencyGroup", {"自动选频"}, ticked);
    row("customFrequencyRadio", "QRadioButton", 2, "frequencyGroup", {"手动选频"}, unticked);
    // The spin box has its range checked through properties, since its value is not a text that
    // the check can read.
    row("dividerBox", "QSpinBox", 2, "frequencyGroup", {}, {{"minimum", 0}, {"maximum", 99}});
    row("dividerFrequencyLabel", "QLabel", 2, "frequencyGroup", {"3.00M"});
    row("restoreDefaultRadio", "QRadioButton", 2, "frequencyGroup", {"恢复默认"}, unticked);
    row("applyFrequencyButton", "QPushButton", 2, "frequencyGroup", {"确定"});
    row("queryFrequencyButton", "QPushButton", 2, "frequencyGroup", {"查询频率"});
    row("frequencyStatusLabel", "QLabel", 2, "frequencyGroup", {"状态显示：选频成功"});

    // Page 3: serial terminal.
    row("receiveGroup", "QGroupBox", 3, "", {"接收"});
    row("terminalLogView", "QTextEdit", 3, "receiveGroup", {""});
    row("clearReceiveButton", "QPushButton", 3, "receiveGroup", {"清空接收区"});
    row("hexDisplayBox", "QCheckBox", 3, "receiveGroup", {"HEX显示"}, unticked);
    row("terminalCaptureBox", "QCheckBox", 3, "receiveGroup", {"保存数据"}, unticked);
    row("stopOnReplyBox", "QCheckBox", 3, "receiveGroup", {"接收到停止"}, unticked);
    row("expectedReplyEdit", "QLineEdit", 3, "receiveGroup", {"12345678"});
    row("sendGroup", "QGroupBox", 3, "", {"发送"});
    row("sendEdit", "QTextEdit", 3, "sendGroup", {""});
    row("sendButton", "QPushButton", 3, "sendGroup", {"发送"});
    row("hexSendBox", "QCheckBox", 3, "sendGroup", {"HEX发送"}, unticked);
    row("timedSendBox", "QCheckBox", 3, "sendGroup", {"定时发送"}, unticked);
    row("sendPeriodEdit", "QLineEdit", 3, "sendGroup", {"100"});
    row("sendPeriodUnitLabel", "QLabel", 3, "sendGroup", {"ms"});
    row("clearSendButton", "QPushButton", 3, "sendGroup", {"清空发送区"});
    row("appendChecksumBox", "QCheckBox", 3, "sendGroup", {"末尾加校验"}, unticked);
    row("checksumKindBox", "QComboBox", 3, "sendGroup", {"ADD8", "ModbusCRC16"},
        {{"currentIndex", 0}});

    // Page 4: firmware upgrade.
    row("upgradeSettingsGroup", "QGroupBox", 4, "", {"参数设置"});
    row("downloadAddressLabel", "QLabel", 4, "upgradeSettingsGroup", {"下载地址"});
    row("downloadAddressEdit", "QLineEdit", 4, "upgradeSettingsGroup", {"255"});
    row("packetLengthLabel", "QLabel", 4, "upgradeSettingsGroup", {"数据长度"});
    row("packetLengthBox", "QComboBox", 4, "upgradeSettingsGroup", {"1024", "512", "256", "128"},
        {{"currentIndex", 0}});
    row("firmwareGroup", "QGroupBox", 4, "", {"固件升级"});
    row("chooseFileButton", "QPushButton", 4, "firmwareGroup", {"选择文件"});
    // The path is shown but cannot be typed; the expected text is empty and readOnly must be set.
    row("firmwarePathEdit", "QLineEdit", 4, "firmwareGroup", {""}, readOnly);
    row("speedLabel", "QLabel", 4, "firmwareGroup", {"烧录速度"});
    // Minimum 0 and maximum 2 give three positions, one for each of the three labels that follow,
    // and the slider starts on the first.
    row("speedSlider", "QSlider", 4, "firmwareGroup", {},
        {{"minimum", 0},
         {"maximum", 2},
         {"pageStep", 1},
         {"value", 0},
         {"enabled", true},
         {"orientation", int(Qt::Horizontal)},
         {"tickPosition", int(QSlider::TicksAbove)}});
    row("speedDefaultLabel", "QLabel", 4, "firmwareGroup", {"默认"});
    row("speedMiddleLabel", "QLabel", 4, "firmwareGroup", {"中"});
    row("speedHighLabel", "QLabel", 4, "firmwareGroup", {"高"});
    row("speedControlBox", "QCheckBox", 4, "firmwareGroup", {"调速"}, unticked);
    row("resumeRadio", "QRadioButton", 4, "firmwareGroup", {"续存"}, unticked);
    row("downloadButton", "QPushButton", 4, "firmwareGroup", {"下载"});
    row("downloadProgressBar", "QProgressBar", 4, "firmwareGroup", {}, {{"value", 0}});
    row("downloadStatusLabel", "QLabel", 4, "firmwareGroup", {"状态显示"});
    row("elapsedTimeLabel", "QLabel", 4, "firmwareGroup", {"烧录耗时"});
    row("sensorInfoGroup", "QGroupBox", 4, "", {"传感器信息"});
    row("queryVersionButton", "QPushButton", 4, "sensorInfoGroup", {"查询"});
    row("versionCaptionLabel", "QLabel", 4, "sensorInfoGroup", {"软件版本："});
    row("versionLabel", "QLabel", 4, "sensorInfoGroup", {""});

    // Page 5: waveform.
    row("moduleAddressLabel", "QLabel", 5, "", {"模组地址"});
    row("moduleAddressEdit", "QLineEdit", 5, "", {"255"});
    row("installModeBox", "QCheckBox", 5, "", {"安装模式"}, unticked);
    row("sensorModelLabel", "QLabel", 5, "", {"型号："});
    row("hardwareVersionLabel", "QLabel", 5, "", {"硬件版本："});
    row("firmwareVersionLabel", "QLabel", 5, "", {"固件版本："});
    row("flightTimeLabel", "QLabel", 5, "", {"回波时间："});
    row("flightTimeEdit", "QLineEdit", 5, "", {""});
    row("echoDistanceLabel", "QLabel", 5, "", {"回波距离："});
    row("echoDistanceEdit", "QLineEdit", 5, "", {""});
    row("gainLabel", "QLabel", 5, "", {"增益："});
    row("gainEdit", "QLineEdit", 5, "", {""});
    row("signalQualityLabel", "QLabel", 5, "", {"信号质量："});
    row("signalQualityEdit", "QLineEdit", 5, "", {""});
    row("blindZoneLabel", "QLabel", 5, "", {"盲区："});
    row("blindZoneEdit", "QLineEdit", 5, "", {""});
    row("noiseFloorLabel", "QLabel", 5, "", {"底噪："});
    row("noiseFloorEdit", "QLineEdit", 5, "", {""});
    row("echoCountLabel", "QLabel", 5, "", {"回波个数："});
    row("echoCountEdit", "QLineEdit", 5, "", {""});
    row("temperatureLabel", "QLabel", 5, "", {"温度："});
    row("temperatureEdit", "QLineEdit", 5, "", {""});
    row("processedValueLabel", "QLabel", 5, "", {"处理值："});
    row("processedValueEdit", "QLineEdit", 5, "", {""});
    row("realtimeValueLabel", "QLabel", 5, "", {"实时值："});
    row("realtimeValueEdit", "QLineEdit", 5, "", {""});
    // The title must be empty. The labels and buttons after it are listed without a group, so they
    // have to lie outside this box.
    row("plotGroup", "QGroupBox", 5, "", {""});
    row("startTimeLabel", "QLabel", 5, "", {"起始时间："});
    row("divisionLabel", "QLabel", 5, "", {"[DIV: 200us 100mv]  "});
    row("smartModeRadio", "QRadioButton", 5, "", {"智能"}, ticked);
    row("compressedModeRadio", "QRadioButton", 5, "", {"压缩"}, unticked);
    row("maximisedModeRadio", "QRadioButton", 5, "", {"最大化"}, unticked);
    row("previousWindowButton", "QToolButton", 5, "", {"上一页"});
    row("nextWindowButton", "QToolButton", 5, "", {"下一页"});
    // Starts disabled while already having its full range of 0 to 99.
    row("windowPositionSlider", "QSlider", 5, "", {},
        {{"minimum", 0}, {"maximum", 99}, {"enabled", false}});

    // From here on the rows are looked up in the dialogs. These have no tab widget, so every
    // control in them is expected outside the tabs.
    layout = "DistanceProtocolDialog";
    row("protocolLabel", "QLabel", bar, "", {"通信协议"});
    row("protocolBox", "QComboBox", bar, "",
        {"自动串口", "受控串口", "modbus监控", "QXV协议", "一拖四自动", "一拖四受控", "自定义协议"},
        {{"currentIndex", 0}});
    row("triggerPeriodLabel", "QLabel", bar, "", {"触发周期ms"});
    row("triggerPeriodEdit", "QLineEdit", bar, "", {"500"});
    row("protocolAddressLabel", "QLabel", bar, "", {"模组地址"});
    row("protocolAddressEdit", "QLineEdit", bar, "", {"1"});
    row("triggerBox", "QCheckBox", bar, "", {"触发"}, unticked);
    row("triggerCommandLabel", "QLabel", bar, "", {"触发指令"});
    row("triggerCommandEdit", "QLineEdit", bar, "", {"01 03 01 01 00 01 D4 36"});
    row("dataCountLabel", "QLabel", bar, "", {"数据个数"});
    row("dataCountBox", "QComboBox", bar, "", {"1", "2", "3", "4"}, {{"currentIndex", 0}});
    row("dataWidthLabel", "QLabel", bar, "", {"数据位宽"});
    // Index 1 of the two entries is "16", so the dialog starts with 16-bit data, unlike the
    // neighbouring lists, which start at their first entry.
    row("dataWidthBox", "QComboBox", bar, "", {"8", "16"}, {{"currentIndex", 1}});
    row("byteOrderBox", "QComboBox", bar, "", {"高位在前", "低位在前"}, {{"currentIndex", 0}});
    row("dataOffsetLabel", "QLabel", bar, "", {"数据起始位置"});
    row("dataOffsetEdit", "QLineEdit", bar, "", {"3"});
    row("protocolOkButton", "QPushButton", bar, "", {"确定"});
    row("protocolCancelButton", "QPushButton", bar, "", {"取消"});

    layout = "ModelEditorDialog";  // model editor
    row("registerCountLabel", "QLabel", bar, "", {"寄存器数"});
    row("registerCountEdit", "QLineEdit", bar, "", {"3"});
    row("addRowButton", "QPushButton", bar, "", {"+"});
    row("removeRowButton", "QPushButton", bar, "", {"-"});
    row("applyCountButton", "QPushButton", bar, "", {"确定"});
    // Twelve texts: three headers, then three rows of three cells. The three rows agree with the
    // "3" that registerCountEdit starts with.
    row("modelRegisterTable", "QTableWidget", bar, "",
        {"寄存器属性", "寄存器地址", "寄存器名称",  // headers
         "只读", "100", "处理值",                   // default rows
         "只读", "101", "实时值",                   //
         "读写", "200", "从机地址"});
    row("saveNameLabel", "QLabel", bar, "", {"保存名称"});
    row("saveNameEdit", "QLineEdit", bar, "", {""});
    row("saveModelButton", "QPushButton", bar, "", {"保存"});
    row("cancelEditorButton", "QPushButton", bar, "", {"取消"});

    layout = "RegisterWriteDialog";  // register write dialog
    row("writeValueLabel", "QLabel", bar, "", {"值"});
    row("writeValueEdit", "QLineEdit", bar, "", {""});
    row("writeStatusCaptionLabel", "QLabel", bar, "", {"状态"});
    row("writeStatusLabel", "QLabel", bar, "", {""});
    row("writeSendButton", "QPushButton", bar, "", {"发送"});

    layout = "SerialSettingsDialog";  // serial settings
    row("dataBitsLabel", "QLabel", bar, "", {"数据位"});
    row("dataBitsBox", "QComboBox", bar, "", {"8", "7", "6", "5"}, {{"currentIndex", 0}});
    row("stopBitsLabel", "QLabel", bar, "", {"停止位"});
    row("stopBitsBox", "QComboBox", bar, "", {"1", "1.5", "2"}, {{"currentIndex", 0}});
    row("parityLabel", "QLabel", bar, "", {"校验位"});
    row("parityBox", "QComboBox", bar, "", {"None", "Odd", "Even"}, {{"currentIndex", 0}});
    // The flags are compared as one number, so a button missing from the box or an extra one both
    // fail.
    row("serialSettingsButtonBox", "QDialogButtonBox", bar, "", {},
        {{"orientation", int(Qt::Horizontal)},
         {"standardButtons", int(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)}});

    layout = "PortWarningDialog";
    // Alignment is a set of flags, so it is given as its whole number, like the other enumerated
    // properties.
    row("warningLabel", "QLabel", bar, "", {"无法打开串口"}, {{"alignment", int(Qt::AlignCenter)}});
    row("warningOkButton", "QPushButton", bar, "", {"确定"});
}

// Looks one control up by name and checks where it is before what it holds: host, kind, page,
// group, then content and properties. A failing step ends the row, so the first message points at
// the most basic difference.
void TestLayouts::controls() {
    QFETCH(QString, layout);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, page);
    QFETCH(QString, group);
    QFETCH(QStringList, content);
    QFETCH(QVariantMap, props);

    QWidget* host = layouts->host(layout);
    QVERIFY2(host, qPrintable(layout));
    // Searches all levels below the host. Demanding exactly one hit matters because a lookup by
    // name would otherwise pick one of several controls without notice.
    const QList<QWidget*> found = host->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);  // object names are unique within a layout
    QWidget* w = found.first();
    // Compares the exact class name, where a cast would also accept a derived class.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);

    // Page: the tab page that holds the control, or none.
    int actualPage = kOutsideTabs;
    // A host without pageTabs leaves the value at -1, which is what the dialog rows expect.
    if (auto* tabs = host->findChild<QTabWidget*>(QStringLiteral("pageTabs"))) {
        for (int i = 0; i < tabs->count(); ++i) {
            // A widget is not its own ancestor, so the tab widget and the controls in the bars
            // match no page.
            if (tabs->widget(i)->isAncestorOf(w))
                actualPage = i;
        }
    }
    QCOMPARE(actualPage, page);

    // Group: the nearest group box around the control.
    QString actualGroup;
    // Climbs from the parent and stops at the first group box, so a control in nested boxes would
    // report the inner one. If none is met below the host, the name stays empty.
    for (QWidget* p = w->parentWidget(); p && p != host; p = p->parentWidget()) {
        if (qobject_cast<QGroupBox*>(p)) {
            actualGroup = p->objectName();
            break;
        }
    }
    QCOMPARE(actualGroup, group);

    // Lists and tables are compared even if the expected content is empty, in contrast to the
    // plain texts further down.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, content);
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
        QStringList texts;
        // Reads the headers first and then the cells row by row, the same order in which the
        // table's content is written in the test data. A missing item counts as an empty text,
        // which keeps the positions aligned.
        for (int c = 0; c < table->columnCount(); ++c) {
            QTableWidgetItem* h = table->horizontalHeaderItem(c);
            texts << (h ? h->text() : QString());
        }
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                QTableWidgetItem* cell = table->item(r, c);
                texts << (cell ? cell->text() : QString());
            }
        }
        QCOMPARE(texts, content);
    } else if (!content.isEmpty()) {
        // Only the first entry of the content is used for these kinds. Giving a text for a control
        // of some other kind ends in the failure below, so a wrong row in the data is noticed.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            text = edit->text();
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            text = box->title();
        else if (auto* textEdit = qobject_cast<QTextEdit*>(w))
            text = textEdit->toPlainText();
        else
            QFAIL("a text is expected of a control that has none");
        QCOMPARE(text, content.first());
    }

    // An empty map makes no pass through this loop, so rows without properties end here.
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QVariant actual = w->property(it.key().toLatin1().constData());
        QVERIFY2(sameValue(actual, it.value()),
                 qPrintable(QStringLiteral("%1 is %2, expected %3")
                                .arg(it.key(), actual.toString(), it.value().toString())));
    }
}

// ----------------------------------------------------------------------------------------

void TestLayouts::mainWindowFrame() {
    // Checks the parts of the frame that have no row in the controls table or whose arrangement
    // matters: the size, the order of the three stacked areas, the order within the two bars and
    // the fixed sizes.
    QMainWindow& main = layouts->main;
    QCOMPARE(main.objectName(), QStringLiteral("MainWindow"));
    // This is the size stored in the layout; workingSize tests the smaller one the window runs at.
    QCOMPARE(main.size(), QSize(1138, 809));
    QCOMPARE(main.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(main.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Searches for a child because QMainWindow::statusBar() would create a status bar when there
    // is none.
    QVERIFY(main.findChild<QStatusBar*>() == nullptr);
    QVERIFY(main.menuBar() != nullptr);
    QVERIFY(main.menuBar()->actions().isEmpty());

    QWidget* central = main.centralWidget();
    QVERIFY(central);
    QCOMPARE(central->objectName(), QStringLiteral("centralWidget"));
    auto* column = qobject_cast<QVBoxLayout*>(central->layout());
    QVERIFY(column);
    // Three items from top to bottom: the top bar, the tabs and the counters. The count is checked
    // first so that the itemAt calls below stay in range.
    QCOMPARE(column->count(), 3);

    QLayout* top = column->itemAt(0)->layout();
    QVERIFY(top);
    // The single stretching gap takes up the spare width, so the language buttons stay at the
    // right edge and everything before it at the left.
    QCOMPARE(rowItems(top),
             QStringList({"portLabel", "portBox", "baudRateLabel", "baudRateBox", "singleWireBox",
                          "moreSettingsButton", "<fixed 28>", "openPortButton", "<stretch>",
                          "chineseRadio", "englishRadio"}));
    QCOMPARE(column->itemAt(1)->widget(), static_cast<QWidget*>(layouts->mainUi.frame.pageTabs));
    QLayout* counters = column->itemAt(2)->layout();
    QVERIFY(counters);
    QCOMPARE(rowItems(counters), QStringList({"txCounterLabel", "rxCounterLabel", "<stretch>"}));

    // Fixed sizes of the top bar and the counters.
    const Ui_MainWindow& ui = layouts->mainUi.frame;
    // Equal minimum and maximum sizes pin a control, so its neighbours do not move when a text
    // such as a counter grows.
    const QList<QPair<QWidget*, QSize>> fixedSizes = {
        {ui.portLabel, {41, 16}},       {ui.portBox, {69, 22}},
        {ui.baudRateBox, {91, 22}},     {ui.openPortButton, {75, 23}},
        {ui.txCounterLabel, {111, 16}}, {ui.rxCounterLabel, {111, 16}}};
    for (const auto& f : fixedSizes) {
        QCOMPARE(f.first->minimumSize(), f.second);
        QCOMPARE(f.first->maximumSize(), f.second);
    }
    // This label may widen from 51 to 100 while its height stays at 12, which leaves room for a
    // longer caption.
    QCOMPARE(ui.baudRateLabel->minimumSize(), QSize(51, 12));
    QCOMPARE(ui.baudRateLabel->maximumSize(), QSize(100, 12));

    // The readout labels of page 0 use a font larger than the window's.
    const Ui_DistancePageForm& distance = layouts->mainUi.distance;
    // At least twice the window's point size: with a window font of 9 points, the labels need 18
    // or more.
    for (QLabel* l : {distance.distanceLabel1, distance.distanceLabel2, distance.distanceLabel3,
                      distance.distanceLabel4})
        QVERIFY(l->font().pointSizeF() >= 2 * main.font().pointSizeF());

    // The plot canvas goes into plotGroup, which must offer it enough room.
    const Ui_WavePageForm& wave = layouts->mainUi.wave;
    QVERIFY(wave.plotGroup->minimumWidth() >= 521);
    QVERIFY(wave.plotGroup->minimumHeight() >= 521);
    // The group has to arrive without a layout, as Qt does not replace a layout that a widget
    // already has.
    QVERIFY(wave.plotGroup->layout() == nullptr);
}

// Each page is identified by the object name its form gave it, so a form set up in the wrong
// position fails here, at its index, before the rows of the controls table have to be searched for
// the reason.
void TestLayouts::pages() {
    const QTabWidget* tabs = layouts->mainUi.frame.pageTabs;
    const QStringList names = {"DistancePageForm",
                               "ModbusPageForm",
                               "ParameterPageForm",
                               "TerminalPageForm",
                               "UpgradePageForm",
                               "WavePageForm",
                               "tab_7"};
    // Checking the count first keeps names.at(i) in range in the loop.
    QCOMPARE(tabs->count(), names.size());
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
    // The seventh page has no function and holds nothing.
    QVERIFY(tabs->widget(6)->findChildren<QWidget*>().isEmpty());
}

// ----------------------------------------------------------------------------------------
// Radio buttons that form one choice: choosing one leaves exactly that one chosen.

void TestLayouts::exclusiveChoices_data() {
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("inButtonGroup");
    // The language buttons are tied together by a QButtonGroup of the frame. The other two choices
    // rely on the rule that radio buttons with the same parent exclude each other, so moving one
    // of them into another container would break the choice.
    QTest::newRow("language") << QStringList{"chineseRadio", "englishRadio"} << true;
    QTest::newRow("frequency mode")
        << QStringList{"autoFrequencyRadio", "customFrequencyRadio", "restoreDefaultRadio"}
        << false;
    QTest::newRow("waveform display")
        << QStringList{"smartModeRadio", "compressedModeRadio", "maximisedModeRadio"} << false;
}

// Clicks every button of the choice in turn and checks after each click that it alone is ticked.
void TestLayouts::exclusiveChoices() {
    QFETCH(QStringList, buttons);
    QFETCH(bool, inButtonGroup);

    // A fresh window: this test changes check states.
    QMainWindow main;
    WindowForms ui;
    ui.setupUi(&main);

    QList<QAbstractButton*> group;
    for (const QString& name : buttons) {
        auto* b = main.findChild<QAbstractButton*>(name);
        QVERIFY2(b, qPrintable(name));
        group << b;
    }
    if (inButtonGroup) {
        // With equal numbers of buttons and each expected button in the group, the group holds
        // exactly these and no further one.
        QVERIFY(ui.frame.languageGroup->exclusive());
        QCOMPARE(ui.frame.languageGroup->buttons().size(), group.size());
        for (QAbstractButton* b : group)
            QCOMPARE(b->group(), ui.frame.languageGroup);
    }
    // The loop also clicks a button that is already ticked, such as autoFrequencyRadio at the
    // start; in an exclusive choice this must leave it ticked.
    for (QAbstractButton* chosen : group) {
        chosen->click();
        for (QAbstractButton* b : group)
            QCOMPARE(b->isChecked(), b == chosen);
    }
}

void TestLayouts::resumeOptionTogglesAlone() {
    // "续存" is an on/off option shown as a radio button: the user must be able to untick it,
    // and it must not take part in any other choice.
    QMainWindow main;
    WindowForms ui;
    ui.setupUi(&main);
    QRadioButton* resume = ui.upgrade.resumeRadio;
    // The second click is the real test: a button taking part in an exclusive choice would stay
    // ticked.
    resume->click();
    QVERIFY(resume->isChecked());
    resume->click();
    QVERIFY(!resume->isChecked());
    // The same is tried from code, because an exclusive choice also refuses setChecked(false) on
    // its ticked button.
    resume->setChecked(true);
    resume->setChecked(false);
    QVERIFY(!resume->isChecked());
}

// ----------------------------------------------------------------------------------------

void TestLayouts::dialogFrames() {
    // "Dialog" is just the layout's placeholder, which the running program replaces with its own
    // title. The warning dialog further down is different and brings its final title with it.
    QCOMPARE(layouts->protocol.windowTitle(), QStringLiteral("Dialog"));

    QCOMPARE(layouts->serial.size(), QSize(174, 144));
    QCOMPARE(layouts->serial.windowTitle(), QStringLiteral("Dialog"));

    QDialog& warning = layouts->warning;
    const Ui_PortWarningDialog& w = layouts->warningUi;
    QCOMPARE(warning.size(), QSize(220, 151));
    QCOMPARE(warning.windowTitle(), QStringLiteral("异常"));
    // QFont::family() returns the family that was asked for, so this holds even on a machine where
    // the font is not installed.
    QCOMPARE(warning.font().family(), QStringLiteral("Aharoni"));
    // The label and button sit in a container with a fixed position inside the dialog, not
    // directly in the dialog. The container spans the dialog's full width of 220 and ends at 50 +
    // 78 = 128, within the height of 151.
    QWidget* holder = w.warningLabel->parentWidget();
    QVERIFY(holder != &warning);
    QCOMPARE(holder->geometry(), QRect(0, 50, 220, 78));
    QVERIFY(qobject_cast<QVBoxLayout*>(holder->layout()));
    QCOMPARE(w.warningOkButton->minimumSize(), QSize(71, 23));
    QCOMPARE(w.warningOkButton->maximumSize(), QSize(71, 23));

    // The model editor's table is edited in place; its rows are the editor's working copy.
    QVERIFY(layouts->modelsUi.modelRegisterTable->editTriggers() !=
            QAbstractItemView::NoEditTriggers);
}

void TestLayouts::serialSettingsButtons_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    // Pairs each standard button with the result the dialog must report after it was clicked.
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void TestLayouts::serialSettingsButtons() {
    QFETCH(int, button);
    QFETCH(int, result);
    // The button box closes the dialog through the layout's own connections.
    QDialog dialog;
    Ui_SerialSettingsDialog ui;
    ui.setupUi(&dialog);
    // Picks "6", the third of the entries 8, 7, 6 and 5, so that the last check can tell a kept
    // choice from one put back to the default.
    ui.dataBitsBox->setCurrentIndex(2);
    // A new dialog's result is 0, the same as QDialog::Rejected. Without the -1, the Cancel row
    // would pass even if the button were connected to nothing.
    dialog.setResult(-1);
    QPushButton* b = ui.serialSettingsButtonBox->button(QDialogButtonBox::StandardButton(button));
    QVERIFY(b);
    // The dialog is never shown or run; the click alone sends the button box's signal, and the
    // connected slot sets the result.
    b->click();
    QCOMPARE(dialog.result(), result);
    QCOMPARE(ui.dataBitsBox->currentText(), QStringLiteral("6"));  // choices stay as they were
}

// ----------------------------------------------------------------------------------------
// The window runs at 781 x 735. Every page must fit there with the texts it starts with
// and with the long texts the program writes at run time (English captions, status lines,
// a sensor model padded with zero bytes), without pushing the window larger.

void TestLayouts::workingSize_data() {
    QTest::addColumn<QVariantMap>("texts");  // object name -> text put on it
    // An empty map changes nothing, so this row measures the layouts with their own texts.
    QTest::newRow("layout texts") << QVariantMap{};
    // Mixes short captions with the longest status lines. In the padded entries every zero byte is
    // written out as the four visible characters \x00, so the eight in versionLabel add 32
    // characters to its width.
    QTest::newRow("long run-time texts") << QVariantMap{
        {"singleWireBox", "Single Wire"},
        {"moreSettingsButton", "more setting"},
        {"distanceCaptureBox", "SaveData"},
        {"distanceClearLogButton", "Clean Rev"},
        {"slaveAddressLabel", "Slave Addr"},
        {"pollTimeoutLabel", "Timeout ms"},
        {"thresholdLabel", "Threshold mm"},
        {"switchStatusLabel", "Polarity set successfully"},
        {"customFrequencyRadio", "Custom"},
        {"queryFrequencyButton", "Fre Query"},
        {"frequencyStatusLabel", "State:Query is successfulFrequency  48.0M"},
        {"clearReceiveButton", "Clean Rev"},
        {"stopOnReplyBox", "Stop sending when received"},
        {"appendChecksumBox", "Add Verify"},
        {"clearSendButton", "Clean Send"},
        {"timedSendBox", "SendEvery"},
        {"downloadAddressLabel", "Address"},
        {"packetLengthLabel", "Package Len"},
        {"speedControlBox", "SpeedCtrl"},
        {"speedDefaultLabel", "Default"},
        {"speedMiddleLabel", "Middle"},
        {"versionLabel", "V1.2.3 build 2024-01-01 \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"},
        {"downloadStatusLabel", "handshake failed   status code: 11  The file is too small"},
        {"elapsedTimeLabel", "Program Time：1234.567 Sec"},
        {"moduleAddressLabel", "Address"},
        {"installModeBox", "InstallMode"},
        {"sensorModelLabel",
         "Model: A02\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"},
        {"hardwareVersionLabel",
         "HW Ver: \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"},
        {"firmwareVersionLabel",
         "SW Ver: \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"},
        {"flightTimeLabel", "FlightTime:"},
        {"blindZoneLabel", "sidelobe:"},
        {"startTimeLabel", "Starting time: 123456us"},
        {"divisionLabel", "[DIV: 12345us 100mv]"},
        {"compressedModeRadio", "Reduce"},
        {"previousWindowButton", "Back"},
        {"nextWindowButton", "Next"},
    };
}

// Applies the texts, shows the window at its working size and visits each page, checking first the
// window as a whole and then the single controls.
void TestLayouts::workingSize() {
    QFETCH(QVariantMap, texts);

    QMainWindow main;
    WindowForms ui;
    ui.setupUi(&main);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QWidget* w = main.findChild<QWidget*>(it.key());
        QVERIFY2(w, qPrintable(it.key()));
        // setProperty returns false for a name the class does not declare, so an entry for a
        // control without a text property fails instead of quietly adding a dynamic one.
        QVERIFY(w->setProperty("text", it.value()));
    }
    const QSize working(781, 735);
    main.resize(working);
    main.show();
    // Sizes are only meaningful once the window is really on the screen and its layouts have been
    // carried out.
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Stops before the seventh tab, which holds no controls.
    for (int page = 0; page < 6; ++page) {
        ui.frame.pageTabs->setCurrentIndex(page);
        // Changing the tab only schedules the new layout. The events have to be handled before
        // sizes are read, or the page could still show its old geometry.
        QCoreApplication::processEvents();
        // The message gives the page and the space it asks for, so it is clear which direction is
        // too tight.
        QVERIFY2(main.minimumSizeHint().width() <= working.width() &&
                     main.minimumSizeHint().height() <= working.height(),
                 qPrintable(QStringLiteral("page %1 needs %2 x %3")
                                .arg(page)
                                .arg(main.minimumSizeHint().width())
                                .arg(main.minimumSizeHint().height())));
        // The size must still be exactly 781 × 735; content that needs more would have pushed the
        // window larger.
        QCOMPARE(main.size(), working);
        // Nothing on the page is squeezed below what it needs to be usable.
        const QList<QWidget*> controls = ui.frame.pageTabs->widget(page)->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            // Hidden and unnamed widgets are passed over, and so are those whose names start with
            // "qt_", which Qt uses for the inner parts of its own controls.
            if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            // With this policy a control declares that its width hint does not count, so comparing
            // against the hint would report a shortage that is intended.
            if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            const QSize need = w->minimumSizeHint();
            // Compares the real size with the minimum hint, which depends on the text, so a
            // caption that no longer fits its control is reported together with both sizes.
            QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                     qPrintable(QStringLiteral("%1 is %2 x %3, needs %4 x %5")
                                    .arg(w->objectName())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(need.width())
                                    .arg(need.height())));
        }
    }
}

// ----------------------------------------------------------------------------------------

void TestLayouts::windowIcon() {
    // Reads the icon from the compiled-in resource and checks it at three levels: the stored data,
    // the single images, and the QIcon made from them.
    const QString path = QStringLiteral(":/sensor.ico");
    QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::ZlibCompression);

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 4);
    QList<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // An ico file holds several images, so the reader is moved to each one before it is read.
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sizes << image.width();
        // A drawing, not a blank: clear corners, opaque sensor body on the left.
        const int s = image.width();
        // Transparent pixels at two opposite corners rule out a filled square, and an opaque pixel
        // inside rules out an empty image.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(s - 1, s - 1)), 0);
        // The point scales with the image by whole-number division: 16 pixels give (2, 8) and 256
        // give (38, 128), so the same part of the drawing is tested at every size.
        QCOMPARE(qAlpha(image.pixel(s * 3 / 20, s / 2)), 255);
    }
    // Sorted before comparing, because the order of the images within the file is not part of what
    // is required.
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, QList<int>({16, 32, 48, 256}));

    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // QIcon must offer all four sizes itself, so that a suitable one can be picked without scaling
    // another.
    QCOMPARE(icon.availableSizes().size(), 4);
}

QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
