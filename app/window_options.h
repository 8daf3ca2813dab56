// The command line of the window programs (sensor-assistant and sensor-assistant-demo): their
// table, from which their help, man pages and bash completion are made, and the options they
// answer before any window opens.
#pragma once

#include <optional>

#include "options/option_table.h"

namespace window_options {

enum class Program { Window, Demo };

program_options::Program table(Program program);

// --help or --version among the arguments: what to print (then the program ends with status
// 0, without opening a window or needing a display); nothing otherwise. Qt's own options
// (-platform, -style, ...) are left to Qt.
std::optional<QString> answer(Program program, int argc, char** argv);

}  // namespace window_options
