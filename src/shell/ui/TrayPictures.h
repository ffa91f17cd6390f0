#pragma once

#include <QIcon>

namespace tesslane {

// The main window's pictures. They are compiled in rather than read as resources: reading a
// picture file first offers it to every image plugin, and loading those plugins and the
// libraries behind them took a tenth of the time from start to the first answered query.
enum class TTrayPicture { Main, Check0, Check1, Check2, NewMail, Programs, Program32 };

QIcon TrayPicture(TTrayPicture picture);

}  // namespace tesslane
