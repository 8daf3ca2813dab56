#include "app/settings_file.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QValidator>

#include "app/app_context.h"
#include "app/shell.h"
#include "pages/texts.h"

namespace settings_file {

QString folder_of(const QString& path) {
    return QFileInfo(path).path();
}

}  // namespace settings_file

namespace {

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Values are read back as text. A value with unquoted commas (a file edited by hand) reads
// as a list in Qt's INI format; it is taken as the text it was.
QString text_of(const QVariant& value) {
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

class Reader {
  public:
    explicit Reader(QSettings& s) : s_(s) {}

    bool has(const QString& key) const { return s_.contains(key); }
    QString text(const QString& key) const { return text_of(s_.value(key)); }

    // A whole number, or nothing when the key is absent or holds something else.
    bool number(const QString& key, int& out) const {
        if (!has(key))
            return false;
        bool ok = false;
        const int value = text(key).trimmed().toInt(&ok);
        if (ok)
            out = value;
        return ok;
    }

    // A field's text; a field that only accepts some input keeps its text unless the stored
    // value is one it would accept.
    void field(const QString& key, QLineEdit* box) const {
        if (!has(key))
            return;
        QString value = text(key);
        if (const QValidator* v = box->validator()) {
            int pos = 0;
            if (v->validate(value, pos) != QValidator::Acceptable)
                return;
        }
        box->setText(value);
    }

    // Selects the entry with the stored text; no match leaves the selection as it is.
    void entry(const QString& key, QComboBox* box) const {
        if (!has(key))
            return;
        const int index = box->findText(text(key), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            box->setCurrentIndex(index);
    }

    // Checked for anything but the exact text "false".
    void unless_false(const QString& key, QAbstractButton* box) const {
        if (has(key))
            box->setChecked(text(key) != kFalse);
    }

  private:
    QSettings& s_;
};

QString bool_text(bool on) {
    return on ? kTrue : kFalse;
}

bool is_add_entry(const QString& text) {
    const QString key = QStringLiteral("添加型号");
    return text == language_page::ui_text(key, language_page::kChinese) ||
           text == language_page::ui_text(key, language_page::kEnglish);
}

// The keys in the order they are written. Two are conditional: the model while the box shows
// its add entry, and the firmware path while no file was chosen; the file keeps the stored
// values of both then.
void write_keys(AppContext& ctx, QSettings& s) {
    MainUi& ui = ctx.ui_app;
    s.setValue(QStringLiteral("language_set"), bool_text(ui.radioButton_6->isChecked()));
    s.setValue(QStringLiteral("Baudrate"), ui.comboBox_2->currentText());
    s.setValue(QStringLiteral("singlewire"), bool_text(ui.checkBox->isChecked()));
    s.setValue(QStringLiteral("proctol"), ctx.tab0set.comboBox->currentText());
    s.setValue(QStringLiteral("modbus_adr"), ui.lineEdit->text());
    s.setValue(QStringLiteral("modbus_period"), ui.lineEdit_2->text());
    if (!is_add_entry(ui.comboBox_3->currentText()))
        s.setValue(QStringLiteral("openfile_name"), ui.comboBox_3->currentText());
    s.setValue(QStringLiteral("tab_num"), ui.tabWidget->currentIndex());
    s.setValue(QStringLiteral("HEX_rxcheckBox"), bool_text(ui.checkBox_3->isChecked()));
    s.setValue(QStringLiteral("tab3_save_checkBox"), bool_text(ui.checkBox_26->isChecked()));
    s.setValue(QStringLiteral("HEX_txcheckBox"), bool_text(ui.checkBox_4->isChecked()));
    s.setValue(QStringLiteral("timming_tx"), ui.lineEdit_4->text());
    s.setValue(QStringLiteral("verity_checkBox"), bool_text(ui.checkBox_25->isChecked()));
    s.setValue(QStringLiteral("verity_comboBox"), ui.comboBox_5->currentText());
    s.setValue(QStringLiteral("tx_edit"), ui.textEdit_4->toPlainText());
    s.setValue(QStringLiteral("download_addr"), ui.lineEdit_26->text());
    s.setValue(QStringLiteral("download_pake_len"), ui.comboBox_6->currentText());
    s.setValue(QStringLiteral("ajust_download_speed"), ui.horizontalSlider->value());
    s.setValue(QStringLiteral("ajust_speed_sw"), bool_text(ui.checkBox_28->isChecked()));
    s.setValue(QStringLiteral("continue_download"), bool_text(ui.radioButton->isChecked()));
    if (!ui.lineEdit_24->text().isEmpty())
        s.setValue(QStringLiteral("fileware_path"), ui.lineEdit_24->text());
    s.setValue(QStringLiteral("rev_cmd_cal"), ui.lineEdit_27->text());
    s.setValue(QStringLiteral("trip_sta"), bool_text(ctx.tab0set.checkBox->isChecked()));
}

}  // namespace

// ---- writing ----

void save_setting_inf(AppContext& ctx) {
    const QString name = settings_file::file_name();

    // The settings are written to a scratch copy of the old file (keys not written this time
    // keep their values), then the file is replaced whole: a crash or a full disk leaves the
    // previous config.ini as it was. A failure is reported once and never stops the exit.
    QString failure;
    bool old_kept = true;
    QTemporaryDir scratch;
    const QString work = scratch.filePath(name);
    if (!scratch.isValid()) {
        failure = scratch.errorString();
    } else if (QFileInfo::exists(name)) {
        old_kept = QFile::copy(name, work);
        if (old_kept)
            QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (failure.isEmpty()) {
        QSettings s(work, QSettings::IniFormat);
        write_keys(ctx, s);
        s.sync();
        if (s.status() != QSettings::NoError)
            failure = QStringLiteral("scratch copy not written");
    }
    if (failure.isEmpty()) {
        QFile written(work);
        QSaveFile out(name);
        if (!written.open(QIODevice::ReadOnly))
            failure = written.errorString();
        else if (!out.open(QIODevice::WriteOnly) || out.write(written.readAll()) < 0 ||
                 !out.commit())
            failure = out.errorString();
    }
    if (!failure.isEmpty())
        ctx.console(QStringLiteral("config.ini 无法写入: ") + failure);
    else if (!old_kept)
        ctx.console(QStringLiteral("config.ini 无法读取，已重新写入"));
}

// ---- reading ----

void load_setting_inf(AppContext& ctx) {
    MainUi& ui = ctx.ui_app;
    Tab0setMode& dialog = ctx.tab0set;
    const QString name = settings_file::file_name();

    // A missing file is a file without keys; one that cannot be read is reported and treated
    // the same way. Either way the window starts.
    const QFileInfo info(name);
    if (info.exists() && (!info.isFile() || !info.isReadable()))
        ctx.console(QStringLiteral("config.ini 无法读取"));
    QSettings s(name, QSettings::IniFormat);
    if (s.status() == QSettings::FormatError)
        ctx.console(QStringLiteral("config.ini 格式有误，只采用可读的项"));
    const Reader r(s);

    // The seventh page is never shown. The stored page: 6 stands for the waveform page; any
    // other value outside the six pages is ignored.
    ui.tabWidget->setTabVisible(6, false);
    int page = 0;
    if (r.number(QStringLiteral("tab_num"), page)) {
        if (page == 6)
            page = 5;
        if (page >= 0 && page <= 5)
            ui.tabWidget->setCurrentIndex(page);
    }

    if (r.has(QStringLiteral("fileware_path"))) {
        const QString path = r.text(QStringLiteral("fileware_path"));
        if (!path.isEmpty())
            ui.fileware_path = settings_file::folder_of(path);
    }
    r.field(QStringLiteral("download_addr"), ui.lineEdit_26);
    r.field(QStringLiteral("rev_cmd_cal"), ui.lineEdit_27);
    r.entry(QStringLiteral("download_pake_len"), ui.comboBox_6);
    int speed = 0;
    if (r.number(QStringLiteral("ajust_download_speed"), speed))
        ui.horizontalSlider->setValue(speed);
    if (r.has(QStringLiteral("singlewire")))
        ui.checkBox->setChecked(r.text(QStringLiteral("singlewire")) == kTrue);
    // English only for the exact text "true"; anything else, or nothing, is Chinese.
    const bool english = r.text(QStringLiteral("language_set")) == kTrue;
    (english ? ui.radioButton_6 : ui.radioButton_5)->setChecked(true);
    ui.language_mode = english ? language_page::kEnglish : language_page::kChinese;
    if (r.has(QStringLiteral("ajust_speed_sw"))) {
        const bool on = r.text(QStringLiteral("ajust_speed_sw")) != kFalse;
        ui.checkBox_28->setChecked(on);
        ui.horizontalSlider->setEnabled(on);
    }
    r.unless_false(QStringLiteral("continue_download"), ui.radioButton);
    r.entry(QStringLiteral("Baudrate"), ui.comboBox_2);
    r.entry(QStringLiteral("openfile_name"), ui.comboBox_3);
    // The protocol box still shows its Chinese entries here; a name stored in English
    // matches none of them and the box keeps its entry.
    r.entry(QStringLiteral("proctol"), dialog.comboBox);
    r.field(QStringLiteral("modbus_adr"), ui.lineEdit);
    r.field(QStringLiteral("modbus_period"), ui.lineEdit_2);
    r.unless_false(QStringLiteral("HEX_rxcheckBox"), ui.checkBox_3);
    r.unless_false(QStringLiteral("tab3_save_checkBox"), ui.checkBox_26);
    r.unless_false(QStringLiteral("HEX_txcheckBox"), ui.checkBox_4);
    r.unless_false(QStringLiteral("verity_checkBox"), ui.checkBox_25);
    r.field(QStringLiteral("timming_tx"), ui.lineEdit_4);
    r.entry(QStringLiteral("verity_comboBox"), ui.comboBox_5);
    if (r.has(QStringLiteral("tx_edit")))
        ui.textEdit_4->setPlainText(r.text(QStringLiteral("tx_edit")));
    r.unless_false(QStringLiteral("trip_sta"), dialog.checkBox);

    // What the handlers would have done for the restored values.
    dialog.use_mode = dialog.comboBox->currentIndex();
    ctx.file_app.select_file();
    dialog.line_edit_ctr();
    dialog.set_para();
    set_language(ctx, ui.language_mode, 0);
}
