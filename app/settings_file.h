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

// Where a file that no longer parses is kept when the settings are written anew.
inline QString damaged_copy_name() {
    return QStringLiteral("config.ini.bad");
}

}  // namespace settings_file
