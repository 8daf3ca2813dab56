#include "app/language_switch.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include "app/app_context.h"
#include "app/shell.h"
#include "pages/texts.h"

namespace language_switch {

namespace {

using language_page::ui_text;

TextRow text(QWidget* w, const char* key) {
    return {w, TextRow::Text, QString::fromUtf8(key), {}, 0, {}};
}
TextRow title(QWidget* w, const char* key) {
    return {w, TextRow::Title, QString::fromUtf8(key), {}, 0, {}};
}
TextRow tab(QWidget* page, const char* key) {
    return {page, TextRow::Tab, QString::fromUtf8(key), {}, 0, {}};
}
TextRow header(QWidget* table, int column, const char* key) {
    return {table, TextRow::Header, QString::fromUtf8(key), {}, column, {}};
}
TextRow window(QWidget* w, const char* key) {
    return {w, TextRow::Window, QString::fromUtf8(key), {}, 0, {}};
}
TextRow caption(QWidget* w, const char* idle, const char* running) {
    return {w, TextRow::Caption, QString::fromUtf8(idle), QString::fromUtf8(running), 0, {}};
}
TextRow list(QWidget* box, std::initializer_list<const char*> keys) {
    TextRow row{box, TextRow::List, {}, {}, 0, {}};
    for (const char* key : keys)
        row.entries << QString::fromUtf8(key);
    return row;
}
TextRow models(QWidget* box) {
    return {box, TextRow::Models, QStringLiteral("添加型号"), {}, 0, {}};
}

void set_text(QWidget* w, const QString& s) {
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(s);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(s);
}

QString shown_text(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return QString();
}

void set_header(QWidget* w, int column, const QString& s) {
    auto* table = qobject_cast<QTableWidget*>(w);
    if (!table)
        return;
    if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
        item->setText(s);
    else
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(s));
}

void set_tab(QTabWidget* tabs, QWidget* page, const QString& s) {
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->setTabText(index, s);
}

// Empties the box and fills it again in the new language, back at the position it had.
void rebuild(QComboBox* box, const QStringList& keys, int language) {
    const int position = box->currentIndex();
    box->clear();
    for (const QString& key : keys)
        box->addItem(ui_text(key, language));
    box->setCurrentIndex(position < box->count() ? position : box->count() - 1);
}

}  // namespace

std::vector<TextRow> text_map(AppContext& ctx) {
    MainUi& m = ctx.ui_app;
    Tab0setMode& d = ctx.tab0set;
    MbList& e = ctx.mb_list;
    ModbusDialog& w = ctx.modbus_app;
    com_settings& c = ctx.comset;
    return {
        // Top bar.
        text(m.label, "端口号"),
        text(m.label_2, "波特率"),
        text(m.checkBox, "单线通讯"),
        text(m.pushButton_36, "更多设置"),
        caption(m.pushButton, "打开串口", "关闭串口"),
        // Page 5, waveform. The figure labels lose the values they carried until the sensor's
        // information arrives again.
        tab(m.tab_6, "tab5标题"),
        text(m.label_30, "回波时间"),
        text(m.label_31, "回波距离"),
        text(m.label_32, "增益"),
        text(m.label_33, "信号质量"),
        text(m.label_34, "盲区"),
        text(m.label_35, "底噪"),
        text(m.label_36, "回波个数"),
        text(m.label_37, "温度"),
        text(m.label_48, "处理值"),
        text(m.label_50, "实时值"),
        text(m.label_38, "产品型号"),
        text(m.label_39, "硬件版本"),
        text(m.label_40, "软件版本"),
        text(m.label_41, "起始时间"),
        text(m.label_45, "模组地址"),
        text(m.radioButton_2, "智能"),
        text(m.radioButton_3, "压缩"),
        text(m.radioButton_4, "最大化"),
        text(m.toolButton, "上一页"),
        text(m.toolButton_2, "下一页"),
        text(m.checkBox_31, "安装模式"),
        // Page 4, firmware upgrade. The status line and the programming time start over.
        tab(m.tab_5, "tab4标题"),
        title(m.groupBox_9, "参数设置"),
        text(m.label_27, "下载地址"),
        text(m.label_28, "数据长度"),
        title(m.groupBox_7, "固件升级"),
        text(m.pushButton_29, "选择文件"),
        text(m.label_20, "烧录速度"),
        text(m.label_21, "默认"),
        text(m.label_22, "中"),
        text(m.label_23, "高"),
        text(m.checkBox_28, "调速"),
        text(m.radioButton, "续存"),
        caption(m.pushButton_28, "下载", "停止"),
        title(m.groupBox_8, "传感器信息"),
        caption(m.pushButton_30, "查询", "停止"),
        text(m.label_24, "状态显示"),
        text(m.label_25, "软件版本"),
        text(m.label_29, "烧录耗时"),
        // Page 3, serial assistant.
        tab(m.tab_4, "tab3标题"),
        title(m.groupBox_4, "接收"),
        text(m.pushButton_6, "清空接收区"),
        text(m.checkBox_3, "HEX显示"),
        text(m.checkBox_26, "保存数据"),
        text(m.checkBox_29, "接收到停止"),
        title(m.groupBox_5, "发送"),
        text(m.pushButton_5, "发送"),
        text(m.checkBox_4, "HEX发送"),
        text(m.checkBox_5, "定时发送"),
        text(m.pushButton_26, "清空发送区"),
        text(m.checkBox_25, "末尾加校验"),
        // Page 2, parameter setting. The frequency status line is rewritten by the refresh
        // that ends the pass.
        tab(m.tab_3, "tab2标题"),
        title(m.groupBox, "开关量"),
        text(m.label_10, "门限值"),
        text(m.label_13, "输出极性"),
        text(m.label_11, "状态"),
        list(m.comboBox_4, {"正输出", "负输出"}),
        caption(m.pushButton_3, "设置", "停止"),
        caption(m.pushButton_4, "设置", "停止"),
        title(m.groupBox_13, "调频模式"),
        text(m.radioButton_7, "自动选频"),
        text(m.radioButton_8, "手动选频"),
        text(m.radioButton_9, "恢复默认"),
        caption(m.pushButton_32, "确定", "选频中"),
        caption(m.pushButton_33, "查询频率", "查询中"),
        // Page 1, Modbus.
        tab(m.tab_2, "tab1标题"),
        header(m.tableWidget, 0, "寄存器地址"),
        header(m.tableWidget, 1, "名称"),
        header(m.tableWidget, 2, "值"),
        text(m.label_9, "型号"),
        models(m.comboBox_3),
        text(m.label_4, "从机地址"),
        text(m.label_8, "超时ms"),
        title(m.groupBox_3, "数据"),
        text(m.checkBox_30, "保存数据"),
        text(m.pushButton_35, "清空接收区"),
        // Page 0, distance.
        tab(m.tab, "tab0标题"),
        title(m.groupBox_2, "数据"),
        text(m.pushButton_2, "设置"),
        text(m.checkBox_2, "保存数据"),
        text(m.pushButton_34, "清空接收区"),
        // Protocol dialog. Its protocol entries keep their positions, so the chosen protocol
        // stays chosen.
        window(&d, "设置"),
        text(d.label, "通讯协议"),
        text(d.label_2, "触发周期"),
        text(d.label_3, "模组地址"),
        text(d.label_4, "触发指令"),
        text(d.label_5, "数据个数"),
        text(d.label_6, "数据位"),
        text(d.label_7, "数据起始位置"),
        text(d.pushButton, "确定"),
        text(d.pushButton_2, "取消"),
        text(d.checkBox, "触发"),
        list(d.comboBox, {"自动串口", "受控串口", "modbus", "QXV协议", "一拖四自动", "一拖四受控",
                          "自定义协议"}),
        list(d.comboBox_3, {"高位在前", "低位在前"}),
        // Model editor.
        window(&e, "添加型号"),
        header(e.tableWidget, 0, "寄存器类型"),
        header(e.tableWidget, 1, "寄存器地址"),
        header(e.tableWidget, 2, "寄存器名称"),
        text(e.label, "寄存器数"),
        text(e.pushButton_5, "确定"),
        text(e.label_2, "保存名称"),
        text(e.pushButton_3, "保存"),
        text(e.pushButton_4, "取消"),
        // Modbus write dialog.
        window(&w, "发送"),
        text(w.label, "值"),
        text(w.label_2, "状态"),
        text(w.pushButton, "发送"),
        // Serial-settings dialog. Its boxes keep the words the port set-up compares.
        window(&c, "设置"),
        text(c.label, "数据位"),
        text(c.label_2, "停止位"),
        text(c.label_3, "校验"),
    };
}

QString window_title(int language) {
    return ui_text(QStringLiteral("Velkor超声波传感器调试助手"), language) +
           QStringLiteral(" V1.0.3.4 64bit");
}

}  // namespace language_switch

void set_language(AppContext& ctx, int language, int kind) {
    using language_switch::TextRow;
    MainUi& m = ctx.ui_app;
    language =
        language == language_page::kEnglish ? language_page::kEnglish : language_page::kChinese;
    // The layouts hold the Chinese idle captions, so the start-up pass starts from Chinese.
    const int from = kind == 0 ? language_page::kChinese : 1 - language;
    // Whatever looks a text up during the pass (the model lister, the frequency status) uses
    // the language being applied.
    m.language_mode = language;

    for (const TextRow& row : language_switch::text_map(ctx)) {
        const QString s = language_page::ui_text(row.key, language);
        switch (row.kind) {
            case TextRow::Text:
                language_switch::set_text(row.widget, s);
                break;
            case TextRow::Title:
                if (auto* box = qobject_cast<QGroupBox*>(row.widget))
                    box->setTitle(s);
                break;
            case TextRow::Tab:
                language_switch::set_tab(m.tabWidget, row.widget, s);
                break;
            case TextRow::Header:
                language_switch::set_header(row.widget, row.column, s);
                break;
            case TextRow::Window:
                row.widget->setWindowTitle(s);
                break;
            case TextRow::Caption:
                language_switch::set_text(row.widget, language_page::state_caption(
                                                          language_switch::shown_text(row.widget),
                                                          row.key, row.running, from, language));
                break;
            case TextRow::List:
                if (auto* box = qobject_cast<QComboBox*>(row.widget))
                    language_switch::rebuild(box, row.entries, language);
                break;
            case TextRow::Models:
                if (auto* box = qobject_cast<QComboBox*>(row.widget)) {
                    const int position = box->currentIndex();
                    ctx.file_app.list_idr_file();
                    box->setCurrentIndex(position < box->count() ? position : box->count() - 1);
                }
                break;
        }
    }

    m.setWindowTitle(language_switch::window_title(language));

    // The frequency status line in the new language. Its bare text stands until the parameter
    // page rewrites it from the operation's fields (at start-up nothing listens yet, and no
    // operation has run: the bare text is the whole line).
    m.label_47->setText(language_page::ui_text(QStringLiteral("状态显示"), language));
    const ParameterFields& rx = ctx.parameter_page->fields();
    emit ctx.app_singal.singal_fre(rx.fre_succ_cnt, rx.fre_fail_cnt, rx.fre_step, rx.fre_sta,
                                   rx.current_fre, rx.fre_run_mode);
}

void lan_select_Chinese(AppContext& ctx) {
    if (!ctx.ui_app.radioButton_5->isChecked())
        return;
    ctx.ui_app.language_mode = language_page::kChinese;
    set_language(ctx, language_page::kChinese, 1);
}

void lan_select_Enlish(AppContext& ctx) {
    if (!ctx.ui_app.radioButton_6->isChecked())
        return;
    ctx.ui_app.language_mode = language_page::kEnglish;
    set_language(ctx, language_page::kEnglish, 1);
}
