/*
 * Turns a menu tag into a configured command and hands it to the desktop shell. A tag without a
 * program is dropped silently, while an empty entry or a failed start ends in a box.
 */
#include "shell/Launcher.h"

#include "platform/MessageBoxes.h"
#include "platform/Shell.h"
#include "settings/Settings.h"

namespace tesslane {

// The result points into settings, so it is valid only while that record lives.
const QByteArray* ProgramForTag(const TSettings& settings, int tag) {
    switch (tag) {
        case 0:
            return &settings.ProgramsWWW;
        case 1:
            return &settings.ProgramsMail;
        case 2:
            return &settings.ProgramsNews;
        case 3:
            return &settings.ProgramsFTP;
        case 4:
            return &settings.ProgramsIRC;
        case 5:
            return &settings.ProgramsTalk;
        default:
            return nullptr;
    }
}

int ShellOpen(IShell& shell, const QByteArray& file) {
    constexpr qsizetype kMaxPath = 255;
    // The limit counts bytes: 255 still reach the shell, 256 fail without calling it, and
    // OpenConfiguredProgram shows the same box as for a refused start.
    if (file.size() > kMaxPath) return IShell::kFileNotFound;
    return shell.Open(file, IShell::Show::Normal);
}

void OpenConfiguredProgram(const QByteArray& program, IShell& shell, IMessageBoxes& boxes) {
    if (program.isEmpty()) {
        boxes.ShowMessage(QStringLiteral("You must first configure a executable"));
        return;
    }
    if (ShellOpen(shell, program) <= 32)
        boxes.ShowMessage(QStringLiteral("Error starting application. Check path and filename."));
}

void ProgramsClick(const TSettings& settings, int tag, IShell& shell, IMessageBoxes& boxes) {
    const QByteArray* program = ProgramForTag(settings, tag);
    if (program == nullptr) return;
    OpenConfiguredProgram(*program, shell, boxes);
}

}  // namespace tesslane
