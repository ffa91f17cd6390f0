#pragma once

#include <QString>
#include <QStringList>

namespace tesslane {

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*" as the name filters of a Qt file dialog. Each
// description shows the patterns it applies; "*.*" means every file, with or without a dot, as
// it did where the form comes from. A description without patterns is dropped.
QStringList QtNameFilters(const QString& filter);

}  // namespace tesslane
