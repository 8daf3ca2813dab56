// The version of the programs and the commit they were built from.
#pragma once

#include <QString>

namespace build_version {

// The project's version ("1.0.3.4").
QString version();
// The commit the programs were built from ("d4626cac1de8", with "-modified" when the tree had
// changes not committed yet); "unknown" for a build outside the repository.
QString commit();
// The date of that commit (YYYY-MM-DD); empty when unknown.
QString date();
// What `--version` prints: "sensor-cli 1.0.3.4 (commit d4626cac1de8)".
QString text(const QString& program);

}  // namespace build_version
