#pragma once

#include <QByteArray>

namespace tesslane {

struct TSettings;
class IShell;
class IMessageBoxes;

// The program a menu item's Tag names (0 WWW, 1 Mail, 2 News, 3 FTP, 4 IRC, 5 Talk); nullptr
// for any other Tag.
const QByteArray* ProgramForTag(const TSettings& settings, int tag);

// Asks the desktop to open a file or program; above 32 is success. The old shell took at most
// 255 characters, and opening a cut-off path could open something else, so a longer text fails.
int ShellOpen(IShell& shell, const QByteArray& file);

// Opens a configured program, telling the user when it is not configured or cannot be started.
void OpenConfiguredProgram(const QByteArray& program, IShell& shell, IMessageBoxes& boxes);

// The handler behind every item of the two program menus.
void ProgramsClick(const TSettings& settings, int tag, IShell& shell, IMessageBoxes& boxes);

}  // namespace tesslane
