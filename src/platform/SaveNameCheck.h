#pragma once

#include <QString>

namespace tesslane {

// Why a save dialog must not accept this name: its folder does not exist, it names a folder, or
// it names a file that cannot be written. Empty when the name can be used.
QString SaveNameProblem(const QString& path);

}  // namespace tesslane
