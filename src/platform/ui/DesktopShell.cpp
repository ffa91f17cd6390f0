#include "platform/ui/DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace tesslane {

namespace {

bool LooksLikeUrl(const QString& text) {
    // A scheme of two or more letters, so a path is never taken for one.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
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
    const QFileInfo info(text);
    if (!info.exists()) return kFileNotFound;
    if (info.isFile() && info.isExecutable()) {
        // Started directly, never through a shell: the text is one path, not a command line.
        return QProcess::startDetached(info.absoluteFilePath(), {}) ? kSuccess : kAccessDenied;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kSuccess
                                                                                   : kNoAssociation;
}

}  // namespace tesslane
