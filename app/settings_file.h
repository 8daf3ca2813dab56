// The remembered settings: config.ini in the working folder, in Qt's INI format, written when
// the main window closes and applied once at start-up before any handler is connected.
//
// save_settings and load_settings (declared with the other handlers in
// app/debug_main.h) live in settings_file.cpp.
#pragma once

#include <QString>

namespace settings_file {

// The file's name, relative to the working folder.
inline QString file_name() {
    return QStringLiteral("config.ini");
}

// The folder part of a chosen file's path: where the file dialog opens next time.
QString folder_of(const QString& path);

}  // namespace settings_file
