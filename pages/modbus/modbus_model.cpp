/*
 * Turns sensor model files into rows of text and back, and checks the names that become file
 * names. In reading, a missing file or an unusable row count fails the whole model, while a
 * missing row key just stays absent. Writing merges the new rows into the keys already stored,
 * builds the text in a scratch folder, compares it there and then saves it over the model file.
 * One name pattern decides both which files are listed as models and which samples are copied.
 */
#include "pages/modbus/modbus_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <map>

namespace modbus_model {

namespace {

const QString kPrefix = QStringLiteral("__");
const QString kSuffix = QStringLiteral("__.inf");

// A text value as stored. An unquoted value holding a comma comes back from QSettings as a
// list; the row's text is then the list joined as it stood.
std::optional<QString> text_value(const QSettings& settings, const QString& key) {
    // A key present with an empty value gives an empty text, a missing key gives nothing;
    // write_model treats the two differently.
    if (!settings.contains(key))
        return std::nullopt;
    const QVariant v = settings.value(key);
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

QString key(int row, const char* field) {
    return QStringLiteral("reg%1%2").arg(row).arg(QLatin1String(field));
}

}  // namespace

// The match is exact: "rw" or "RW " does not count as read-write.
bool is_read_write(const QString& rw) {
    return rw == QStringLiteral("读写") || rw == QStringLiteral("RW");
}

// The name goes in unchecked, so a typed one has to pass check_model_name first.
QString model_file_path(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + kPrefix + name + kSuffix;
}

std::optional<QString> model_name_of_file(const QString& file_name) {
    // Prefix and suffix take 2 + 6 = 8 characters. The length test turns away "____.inf", whose
    // name would be empty, and "__.inf", where the same two underscores would serve as prefix and
    // suffix at once.
    if (file_name.size() <= kPrefix.size() + kSuffix.size() || !file_name.startsWith(kPrefix) ||
        !file_name.endsWith(kSuffix))
        return std::nullopt;
    // "__ab__.inf" has 10 characters, so 10 - 2 - 6 = 2 are taken from position 2: "ab".
    return file_name.mid(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
}

QStringList model_names(const QString& folder) {
    const QStringList files = QDir(folder).entryList(
        {QStringLiteral("*.inf")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QString& file : files) {
        // The pattern is case-insensitive on some systems; the name must end in ".inf" as is.
        if (const std::optional<QString> name = model_name_of_file(file))
            names << *name;
    }
    return names;
}

// Expects the blanks at both ends already removed: a name of spaces alone would not come out as
// Empty.
NameCheck check_model_name(const QString& trimmed_name) {
    if (trimmed_name.isEmpty())
        return NameCheck::Empty;
    if (trimmed_name.contains(QStringLiteral("..")))
        return NameCheck::Invalid;
    for (const QChar c : trimmed_name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return NameCheck::Invalid;
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            return NameCheck::Invalid;
    }
    // The limit counts UTF-8 bytes, not characters. The frame uses 8, leaving 247 for the name: 82
    // Chinese characters of 3 bytes fit (246 + 8 = 254), 83 do not (249 + 8 = 257).
    if ((kPrefix + trimmed_name + kSuffix).toUtf8().size() > 255)
        return NameCheck::Invalid;
    return NameCheck::Ok;
}

Model read_model(const QString& path) {
    Model model;
    if (!QFileInfo(path).isFile())
        return model;
    QSettings settings(path, QSettings::IniFormat);
    // QSettings needs its codec before the first access to any value.
    settings.setIniCodec("UTF-8");
    bool ok = false;
    const std::optional<QString> row = text_value(settings, QStringLiteral("row"));
    // A missing row key leaves ok false, and toInt clears it for empty or non-numeric text. "0" is
    // usable and gives a good model without rows.
    const int n = row ? row->trimmed().toInt(&ok) : 0;
    if (!ok || n < 0 || n > kMaxRows)
        return model;
    model.ok = true;
    model.rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Row r;
        r.rw = text_value(settings, key(i, "rw"));
        r.value = text_value(settings, key(i, "value"));
        r.name = text_value(settings, key(i, "name"));
        model.rows.push_back(r);
    }
    return model;
}

bool write_model(const QString& path, int row, const std::vector<Row>& rows, QString* error,
                 const whole_file::FileCalls& calls) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create %1").arg(info.absolutePath()));

    // The keys already in the file, read as UTF-8 so that a hand-edited file keeps its texts;
    // everything is written back in Qt's escaped form, which every copy of the program reads.
    std::map<QString, QVariant> values;
    if (info.exists()) {
        QSettings old(path, QSettings::IniFormat);
        old.setIniCodec("UTF-8");
        // Lists stay lists here, so a comma value that is not rewritten goes back in the same
        // shape.
        for (const QString& k : old.allKeys())
            values[k] = old.value(k);
    }
    values[QStringLiteral("col")] = 3;
    values[QStringLiteral("row")] = row;
    // Both bounds count. With row 5 and 3 rows given, reg0 to reg2 are set, while reg3 and reg4
    // keep what the file had, if anything.
    for (int i = 0; i < row && i < static_cast<int>(rows.size()); ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        // An absent text does not delete the stored key; an empty one overwrites it.
        if (r.rw)
            values[key(i, "rw")] = *r.rw;
        if (r.value)
            values[key(i, "value")] = *r.value;
        if (r.name)
            values[key(i, "name")] = *r.name;
    }
    // Qt's INI writer makes the text in a scratch file, which is read back key by key (that
    // writer has been seen to report success on a full disk with an empty file); the text then
    // replaces the model file through the one checked save.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, scratch.errorString()));
    const QString work = scratch.filePath(QStringLiteral("model.inf"));
    {
        // No codec is set here, which is what makes Qt escape non-ASCII characters. The block ends
        // the writer's life before the file is read again.
        QSettings settings(work, QSettings::IniFormat);
        for (const auto& [k, v] : values)
            settings.setValue(k, v);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    {
        const QSettings back(work, QSettings::IniFormat);
        for (const auto& [k, v] : values) {
            const QVariant got = back.value(k);
            // Numbers come back from an INI file as text, so 3 is compared as "3". Lists need
            // their own comparison: toString gives an empty text for a list of several items, and
            // two different lists would look equal.
            const bool same = v.type() == QVariant::StringList
                                  ? got.toStringList() == v.toStringList()
                                  : got.toString() == v.toString();
            if (!same)
                return fail(
                    QStringLiteral("cannot write %1: the text did not read back").arg(path));
        }
    }
    QFile text(work);
    if (!text.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, text.errorString()));
    const QByteArray bytes = text.readAll();
    // The model file itself is first touched here; every failure above leaves it as it was.
    const whole_file::Outcome saved = whole_file::save(path, bytes, calls);
    if (!saved.ok)
        return fail(whole_file::failure_text(saved, 1));
    return true;
}

bool place_sample_models(const QString& from, const QString& folder, QStringList* placed,
                         QString* error) {
    auto fail = [error](const QString& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    const QDir target(folder);
    if (target.exists() &&
        !target.entryList({QStringLiteral("*.inf")}, QDir::Files | QDir::Hidden).isEmpty())
        return true;
    const QStringList files = QDir(from).entryList({QStringLiteral("*.inf")}, QDir::Files,
                                                   QDir::Name);
    // Having no samples counts as success, and the target folder is then not created.
    if (files.isEmpty())
        return true;
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    for (const QString& file : files) {
        const std::optional<QString> name = model_name_of_file(file);
        if (!name)
            continue;
        QFile in(QDir(from).filePath(file));
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(in.fileName(), in.errorString()));
        const QByteArray bytes = in.readAll();
        // A failure stops the copying, but files saved before it stay, and `placed` names them.
        const whole_file::Outcome saved = whole_file::save(target.filePath(file), bytes);
        if (!saved.ok)
            return fail(whole_file::failure_text(saved, 1));
        if (placed != nullptr)
            placed->append(*name);
    }
    return true;
}

}  // namespace modbus_model
