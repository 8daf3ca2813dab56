#include "app/settings_file.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <map>

#include "app/app_context.h"
#include "app/port_box.h"
#include "app/shell.h"
#include "link/whole_file.h"
#include "pages/texts.h"

namespace {

const QString kTrue = QStringLiteral("true");

// Values are read back as text. A value with unquoted commas (a file edited by hand) reads
// as a list in Qt's INI format; it is taken as the text it was.
QString text_of(const QVariant& value) {
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The shell's own keys: the language, the top bar and the page on screen.
std::vector<SettingsRow> shell_rows(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    using settings_rows::bool_text;
    return {
        // English only for the exact text "true"; anything else, or nothing, is Chinese.
        {QStringLiteral("language_set"),
         [&ctx, &ui](const QString& stored) {
             const Language language = stored == kTrue ? Language::English : Language::Chinese;
             ui.choose_language(language);
             ctx.language = language;
         },
         [&ui] {
             return std::optional<QString>(bool_text(ui.chosen_language() == Language::English));
         }},
        settings_rows::entry(QStringLiteral("Baudrate"), &ui.speed_box()),
        // The network ports used before, listed after the machine's ports.
        {QStringLiteral("network_ports"),
         [&ctx, &ui](const QString& stored) {
             port_box::fill(ui.port_box(), ctx.serial_link.ports,
                            port_box::from_stored_text(stored));
             // The port itself is not remembered: the machine's first port is selected once
             // the list is read, as before.
             ui.port_box().setCurrentIndex(-1);
         },
         // Written once there is one: a program that never used a network port leaves the
         // file as it always was.
         [&ui]() -> std::optional<QString> {
             const QStringList addresses = port_box::addresses(ui.port_box());
             if (addresses.isEmpty())
                 return std::nullopt;
             return port_box::stored_text(addresses);
         }},
        {QStringLiteral("singlewire"),
         [&ui](const QString& stored) { ui.set_single_wire(stored == kTrue); },
         [&ui] { return std::optional<QString>(bool_text(ui.single_wire())); }},
        // The stored page: the hidden seventh tab (6) stands for the waveform page, the last;
        // any other value that names no page is ignored.
        {QStringLiteral("tab_num"),
         [&ctx, &ui](const QString& stored) {
             std::optional<int> page = settings_rows::whole_number(stored);
             if (page && *page == PageRegistry::kTabs - 1)
                 page = *page - 1;
             if (page && ctx.pages.at(*page))
                 ui.page_tabs().setCurrentIndex(*page);
         },
         [&ui] { return std::optional<QString>(QString::number(ui.page_tabs().currentIndex())); }},
    };
}

// The shell's rows, then every page's, in tab order.
std::vector<SettingsRow> all_rows(AppContext& ctx) {
    std::vector<SettingsRow> rows = shell_rows(ctx);
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            for (SettingsRow& row : page->settings_rows())
                rows.push_back(std::move(row));
    for (SettingsRow& row : ctx.search_dialog->settings_rows())
        rows.push_back(std::move(row));
    return rows;
}

// Writes the rows' values; what was written, by key.
std::map<QString, QString> write_keys(AppContext& ctx, QSettings& s) {
    std::map<QString, QString> written;
    for (const SettingsRow& row : all_rows(ctx))
        if (const std::optional<QString> value = row.save()) {
            s.setValue(row.key, *value);
            written[row.key] = *value;
        }
    return written;
}

// Whether the file at `path` reads back with every value written: Qt's own writer has been
// seen to report success on a full disk with an empty file.
bool reads_back(const QString& path, const std::map<QString, QString>& written) {
    QSettings back(path, QSettings::IniFormat);
    if (back.status() != QSettings::NoError)
        return false;
    for (const auto& [key, value] : written)
        if (!back.contains(key) || text_of(back.value(key)) != value)
            return false;
    return true;
}

}  // namespace

// ---- writing ----

void save_settings(AppContext& ctx) {
    const QString name = settings_file::file_name();

    // The settings are written to a scratch copy of the old file (keys not written this time
    // keep their values), then the file is replaced whole: a crash or a full disk leaves the
    // previous config.ini as it was. A failure is reported once and never stops the exit.
    //
    // A file that does not parse (random bytes, or keys followed by the zeros a power loss
    // leaves) cannot take new values: it is set aside once as config.ini.bad and the file is
    // written anew from the program's own values, so the settings are saved again.
    QString failure;
    bool old_kept = true;
    bool damaged = false;
    QTemporaryDir scratch;
    QString work = scratch.filePath(name);
    const auto write_scratch = [&ctx](const QString& path) {
        std::map<QString, QString> written;
        {
            QSettings s(path, QSettings::IniFormat);
            written = write_keys(ctx, s);
            s.sync();
            if (s.status() != QSettings::NoError)
                return false;
        }
        return reads_back(path, written);
    };
    if (!scratch.isValid()) {
        failure = scratch.errorString();
    } else if (QFileInfo::exists(name)) {
        old_kept = QFile::copy(name, work);
        if (old_kept)
            QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (failure.isEmpty() && !write_scratch(work)) {
        // The copy of the old file takes no new values: it no longer parses. The new file
        // starts from nothing but the program's own values (a scratch file of another name,
        // so nothing read from the old one is carried over).
        damaged = old_kept && QFileInfo::exists(name);
        work = scratch.filePath(QStringLiteral("fresh.ini"));
        if (!write_scratch(work))
            failure = QStringLiteral("scratch copy not written");
    }
    // Both files go through the one checked save: written, synced and renamed into place.
    const auto save_copy = [&failure, &ctx](const QString& from, const QString& to) {
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly)) {
            failure = QStringLiteral("%1: %2").arg(from, source.errorString());
            return;
        }
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError) {
            failure = QStringLiteral("%1: %2").arg(from, source.errorString());
            return;
        }
        const whole_file::Outcome saved = whole_file::save(to, bytes, *ctx.env.file_calls);
        if (!saved.ok)
            failure = whole_file::failure_text(saved, 0);
    };
    if (failure.isEmpty() && damaged)
        save_copy(name, settings_file::damaged_copy_name());
    if (failure.isEmpty())
        save_copy(work, name);
    if (!failure.isEmpty())
        ctx.console(QStringLiteral("config.ini 无法写入: ") + failure);
    else if (damaged)
        ctx.console(QStringLiteral("config.ini 已损坏，原文件保存为 %1，已重新写入")
                        .arg(settings_file::damaged_copy_name()));
    else if (!old_kept)
        ctx.console(QStringLiteral("config.ini 无法读取，已重新写入"));
}

// ---- reading ----

void load_settings(AppContext& ctx) {
    MainWindow& ui = ctx.main_window;
    const QString name = settings_file::file_name();

    // A missing file is a file without keys; one that cannot be read is reported and treated
    // the same way. Either way the window starts.
    const QFileInfo info(name);
    if (info.exists() && (!info.isFile() || !info.isReadable()))
        ctx.console(QStringLiteral("config.ini 无法读取"));
    QSettings s(name, QSettings::IniFormat);
    if (s.status() == QSettings::FormatError)
        ctx.console(QStringLiteral("config.ini 格式有误，只采用可读的项"));

    // The seventh page is never shown.
    ui.page_tabs().setTabVisible(PageRegistry::kTabs - 1, false);
    // A key the file lacks leaves its control as the form has it. A stored language holds
    // when the pages read their keys (the model box's add entry is in it).
    ctx.language = Language::Chinese;
    ui.choose_language(Language::Chinese);
    for (const SettingsRow& row : all_rows(ctx))
        if (s.contains(row.key))
            row.load(text_of(s.value(row.key)));
    // What the handlers would have done for the restored values.
    for (int tab = 0; tab < PageRegistry::kTabs; ++tab)
        if (Page* page = ctx.pages.at(tab))
            page->settings_loaded();
    apply_language(ctx, ctx.current_language());
}
