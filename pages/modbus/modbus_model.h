// Sensor model files of the register page: one INI file per model in ./setup, named
// "__<model>__.inf", every key in the general section (`col`, `row`, and per row i
// `reg<i>rw`, `reg<i>value`, `reg<i>name`). Files written here load in other copies of the
// program and theirs load here. No widget, no thread, no clock.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/whole_file.h"

namespace modbus_model {

// One row of a model: access text, register number text (hexadecimal digits, no prefix) and
// name. A key missing from the file is absent.
struct Row {
    std::optional<QString> rw;
    std::optional<QString> value;
    std::optional<QString> name;
};

struct Model {
    bool ok = false;  // false: the file is missing or its `row` is not a usable count
    std::vector<Row> rows;
};

// A row count beyond this is not a model file but a damaged or hostile one: the table would
// take minutes to build. No editor writes more than 99.
constexpr int kMaxRows = 65536;

// "读写" or "RW" (whatever the language) marks a read-write register.
bool is_read_write(const QString& rw);

// "<folder>/__<name>__.inf".
QString model_file_path(const QString& folder, const QString& name);

// The model name of a file name of the form "__<name>__.inf" with a non-empty name; nothing
// for any other file name.
std::optional<QString> model_name_of_file(const QString& file_name);

// The model names of the model files in `folder`, sorted by name (case-insensitively, so the
// box reads the same on every file system). A missing folder gives an empty list; files whose
// name ends in ".inf" but does not have the model form are left out.
QStringList model_names(const QString& folder);

// Why a name typed in the model editor cannot name a model file: it must not be empty after
// trimming, must stay a single file name inside the folder (no path separator, no "..") and
// must be a valid file name on every system the program runs on (no control character, none
// of < > : " / \ | ? *, at most 255 bytes as a file name). Gives Ok or the reason.
enum class NameCheck { Ok, Empty, Invalid };
NameCheck check_model_name(const QString& trimmed_name);

// Reads a model file. Raw UTF-8 texts and Qt's escaped texts both read correctly.
Model read_model(const QString& path);

// Writes `row` rows: `col` 3, `row`, and each row key whose text is present. Keys already in
// the file and not written again keep their values. The file is replaced whole (or left as it
// was when writing fails; `error` then says why). The folder is created when missing.
bool write_model(const QString& path, int row, const std::vector<Row>& rows, QString* error,
                 const whole_file::FileCalls& calls = whole_file::system_calls());

// The sample models shipped with the program (the simulated sensor's registers and a fuller
// RS-485 model) put into the model folder of a fresh start, so that the register page shows
// registers out of the box: every model file of `from` ("__<name>__.inf") is copied into
// `folder` (created when missing), but only while `folder` holds no file ending in ".inf"; a
// folder with a model of the user's is left exactly as it is. Each file is written whole or not
// at all. Gives the names of the models copied; false with `error` when a copy failed.
bool place_sample_models(const QString& from, const QString& folder, QStringList* placed,
                         QString* error);

}  // namespace modbus_model
