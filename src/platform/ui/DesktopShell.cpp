#include "platform/ui/DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace tesslane {

namespace {

bool LooksLikeUrl(const QString& text) {
    // A scheme of two or more letters, so a path is never taken for one.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}

int StartProgram(const QString& path) {
    // Started directly, never through a shell: the text is one path, not a command line.
    return QProcess::startDetached(path, {}) ? IShell::kSuccess : IShell::kAccessDenied;
}

}  // namespace

int TDesktopShell::Open(const QByteArray& file, Show /*show*/) {
    if (file.isEmpty()) return kFileNotFound;
    const QString text = QString::fromLocal8Bit(file);
    if (LooksLikeUrl(text)) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) return kFileNotFound;
        return QDesktopServices::openUrl(url) ? kSuccess : kNoAssociation;
    }
    if (!text.contains(QLatin1Char('/'))) {
        // Programs are configured by name, as on the program path: that path is searched first,
        // so nothing in the current folder can stand in for a program of the same name.
        const QString found = QStandardPaths::findExecutable(text);
        if (!found.isEmpty() && QFileInfo(found).isFile()) return StartProgram(found);
    }
    const QFileInfo info(text);
    if (!info.exists()) return kFileNotFound;
    if (info.isFile() && info.isExecutable()) return StartProgram(info.absoluteFilePath());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kSuccess
                                                                                   : kNoAssociation;
}

}  // namespace tesslane
