#include "link/singal_box.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QTextCursor>

#include "app/app_context.h"
#include "link/traffic_log.h"
#include "protocols/frames.h"

SingalBox::SingalBox(AppContext& ctx) : ctx_(ctx) {
    qRegisterMetaType<QVariantList>("QVariantList");
    connect(this, &SingalBox::singal_com_tr_cnt, this, &SingalBox::reflash_com_cnt);
    connect(this, &SingalBox::singal_mbtable, this, &SingalBox::table_display);
    connect(this, &SingalBox::singal_lcdnum, this, &SingalBox::tab0_led_display);
    connect(this, &SingalBox::singal_kgthreshold, this, &SingalBox::kg_threshold_display);
    connect(this, &SingalBox::singal_polarity, this, &SingalBox::kg_polarity_display);
    connect(this, &SingalBox::singal_mb_06_code, this, &SingalBox::mb_send_dialog_display);
    connect(this, &SingalBox::singal_comrx, this, &SingalBox::data_display);
    connect(this, &SingalBox::singal_text, this, &SingalBox::process_status);
    connect(this, &SingalBox::singal_baud, this, &SingalBox::baudrate_change);
    connect(this, &SingalBox::singal_progarm_time, this, &SingalBox::program_time);
    connect(this, &SingalBox::singal_wave_data, this, &SingalBox::wave_data);
    connect(this, &SingalBox::singal_wave_info, this, &SingalBox::wave_info);
    connect(this, &SingalBox::singal_mb_s_close, this, &SingalBox::mb_send_close);
    connect(this, &SingalBox::singal_fre, this, &SingalBox::fre_display);
    connect(this, &SingalBox::singal_fre_timeout, this, &SingalBox::fre_timeout_display);
    connect(this, &SingalBox::singal_timing_stop, this, &SingalBox::timing_send_stop);
}

void SingalBox::reflash_com_cnt(int rx_count, int tx_count) {
    ctx_.ui_app.label_15->setText(QStringLiteral("RX: %1").arg(rx_count));
    ctx_.ui_app.label_14->setText(QStringLiteral("TX: %1").arg(tx_count));
}

void SingalBox::data_display(double time, int count, const QByteArray& bytes,
                             const QString& direction) {
    MainUi& ui = ctx_.ui_app;
    ++rx_cnt;
    const int page = ui.select_tab;
    const QByteArray shown = bytes.left(std::max(0, count));
    if (rx_cnt == 1)
        rx_time_save = time;
    const QString prefix = traffic_log::entry_prefix(time, rx_time_save, direction);

    QTextEdit* box = nullptr;
    QCheckBox* capture = nullptr;
    const QStringList* names = nullptr;
    QString data_text = frames::hex_with_spaces(shown);
    switch (page) {
        case 0:
            box = ui.textEdit;
            capture = ui.checkBox_2;
            names = &save_dfile_name;
            break;
        case 1:
            box = ui.textEdit_2;
            capture = ui.checkBox_30;
            names = &save_mfile_name;
            break;
        case 3:
            box = ui.textEdit_3;
            capture = ui.checkBox_26;
            names = &save_file_name;
            break;
        default:
            return;  // counted (and may have set the time base), not shown
    }
    QTextCodec* gb = QTextCodec::codecForName("GB18030");
    if (page == 3 && !ui.checkBox_3->isChecked()) {
        // Undecodable bytes are skipped, not shown as replacement characters (NUL bytes
        // carry no text either).
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        data_text = gb->toUnicode(shown.constData(), shown.size(), &state);
        data_text.remove(QChar(0));
        data_text.remove(QChar(QChar::ReplacementCharacter));
    }
    const QString line = prefix + data_text + QStringLiteral("\r\n");
    QTextCursor cursor = box->textCursor();
    cursor.insertText(line);
    cursor.movePosition(QTextCursor::End);
    box->setTextCursor(cursor);
    if (capture->isChecked() && !names->isEmpty())
        append_capture_line(*names, page == 3 ? gb->fromUnicode(line) : line.toLatin1());
}

void SingalBox::append_capture_line(const QStringList& names, const QByteArray& line) {
    QDir().mkpath(QStringLiteral("./save"));
    QFile file(names.last());
    const bool ok =
        file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size();
    file.close();
    if (!ok && !capture_failure_reported_) {
        // Said once per run: the log box still shows every entry.
        capture_failure_reported_ = true;
        ctx_.console(QStringLiteral("无法写入保存文件：%1").arg(names.last()));
    }
}
