/*
 * Returns the build's version, commit and date macros as strings, and joins the first two with a
 * program name into one line.
 */
#include "options/build_version.h"

#include "options/build_version_values.h"

namespace build_version {

QString version() {
    return QStringLiteral(SA_BUILD_VERSION);
}

QString commit() {
    return QStringLiteral(SA_BUILD_COMMIT);
}

QString date() {
    return QStringLiteral(SA_BUILD_DATE);
}

QString text(const QString& program) {
    return QStringLiteral("%1 %2 (commit %3)\n").arg(program, version(), commit());
}

}  // namespace build_version
