// Writes the man page (section 1) and the bash completion of every program from its option
// table, at build time:
//   program-docs FOLDER  ->  FOLDER/man/man1/NAME.1, FOLDER/bash-completion/completions/NAME
#include <QDir>
#include <QSaveFile>
#include <cstdio>

#include "app/window_options.h"
#include "cli/cli_commands.h"
#include "options/build_version.h"
#include "options/option_table.h"
#include "sim/sim_options.h"

namespace {

// Makes the parent folder, then writes the text as UTF-8 through QSaveFile, which replaces an
// existing file only on commit. A failed open, a short write or a failed commit therefore leaves
// the previous page in place. The conditions run in this order because each needs the one before
// it.
bool save(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "program-docs: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program-docs FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QList<program_options::Program> programs{
        cli_program(), sim::program(), window_options::table(window_options::Program::Window),
        window_options::table(window_options::Program::Demo)};
    bool ok = true;
    for (const program_options::Program& p : programs) {
        const QString version = p.name + QLatin1Char(' ') + build_version::version();
        // The call to save stands left of the && so that it runs even when ok is already false.
        // One failed file turns the result false for good, but the remaining files are still
        // written.
        ok = save(folder + QStringLiteral("/man/man1/") + p.name + QStringLiteral(".1"),
                  program_options::man_page(p, version, build_version::date())) &&
             ok;
        ok = save(folder + QStringLiteral("/bash-completion/completions/") + p.name,
                  program_options::bash_completion(p)) &&
             ok;
    }
    // A failed write gives 1, a wrong argument count 2.
    return ok ? 0 : 1;
}
