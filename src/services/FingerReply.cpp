#include "services/FingerReply.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "services/FingerFileCache.h"
#include "settings/Settings.h"

namespace tesslane {

bool IsUserListRequest(const QByteArray& query) {
    return query == "\r\n" || query == "\n\r" || query == "\n" || query == "\r";
}

QByteArray QueriedName(const QByteArray& query) {
    // "ab\r\n" is 4 bytes and gives "ab"; "a\r\n" is 3 and gives an empty name, which NameMatches
    // refuses.
    if (query.size() <= 3) return {};
    QByteArray name = query;
    name.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return name;
}

bool NameMatches(const QByteArray& queriedName, const QByteArray& loginName) {
    return !loginName.isEmpty() && !queriedName.isEmpty() && queriedName.contains(loginName);
}

QByteArray PadColumn(const QByteArray& text, int width) {
    if (text.size() > width) return text;
    // The extra blank keeps columns apart even when the text fills the width: 3 characters at
    // width 24 get 22 blanks, 25 in all.
    return text + QByteArray(width - text.size() + 1, ' ');
}

QByteArray FileItemFromContent(const QByteArray& content) {
    const qsizetype nul = content.indexOf('\0');
    const QByteArray text = nul < 0 ? content : content.left(nul);
    QByteArray item;
    item.reserve(text.size() + text.size() / 16 + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        item += text.sliced(lineStart, i - lineStart);
        item += "\r\n";
        // CR LF is one line end, so its LF is skipped; LF CR counts as two and yields an empty
        // line. "a\r\nb\n\nc" becomes "a\r\nb\r\n\r\nc\r\n".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    // Only a last line without a line end is left here; text that ends in one gains no extra empty
    // line.
    if (lineStart < text.size()) {
        item += text.sliced(lineStart);
        item += "\r\n";
    }
    return item;
}

std::optional<QByteArray> FileItem(const QByteArray& path) {
    if (path.isEmpty()) return std::nullopt;
    const QString name = QString::fromLocal8Bit(path);
    if (!QFileInfo(name).isFile()) return std::nullopt;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray content = file.readAll();
    // readAll returns what it got before a failure, so the error check keeps a partial file out of
    // the reply.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return FileItemFromContent(content);
}

QList<QByteArray> UserListItems(const TFingerReplyInputs& in) {
    const TSettings& s = *in.settings;
    QList<QByteArray> items;
    if (s.EnableInfo) {
        items << "System Information: "
              << "OS Type: " + in.machine.PlatformString
              << "OS Version: " + QByteArray::number(in.machine.OsVersionHi) + "." +
                     QByteArray::number(in.machine.OsVersionLo) +
                     " Build: " + QByteArray::number(in.machine.BuildVersion)
              << "Computer Name: " + in.machine.ComputerName << QByteArray(25, '-');
    }
    items << "Login                    Name                   Tty";
    if (s.EnableList) {
        items << PadColumn(in.loginName, 24) + PadColumn(s.RealName, 22) + "Console";
    } else {
        items << "No Users logged in";
    }
    return items;
}

QList<QByteArray> UserInformationItems(const TFingerReplyInputs& in) {
    const TSettings& s = *in.settings;
    QList<QByteArray> items;
    items << "Real Name: " + s.RealName << "Home Phone: " + s.HPhone << "Office Phone: " + s.OPhone;
    if (s.ShowMailChecked) {
        if (s.MLChecked.isEmpty()) {
            items << "Mail Last Checked: Unknown";
        } else {
            items << "Mail Last Checked: " + s.MLChecked + " (" +
                         QByteArray::number(in.lastMessageCount) + " Messages)";
        }
    }
    items << "Plan:";
    const auto plan = in.planFile ? in.planFile->Item(s.Plan) : FileItem(s.Plan);
    // An empty file still yields an item, so "No Plan." stands only for nullopt. A non-empty plan
    // ends in CR LF and ReplyText adds another, leaving a blank line after it.
    items << (plan ? *plan : QByteArray("No Plan."));
    items << QByteArray() << "Project:";
    const auto project = in.projectFile ? in.projectFile->Item(s.Project) : FileItem(s.Project);
    items << (project ? *project : QByteArray("No Project."));
    return items;
}

QByteArray ReplyText(const QList<QByteArray>& items) {
    QByteArray text;
    for (const QByteArray& item : items) {
        text += item;
        text += "\r\n";
    }
    return text;
}

QList<QByteArray> ReplyPieces(const QList<QByteArray>& items) {
    // Below this an item is cheaper copied than kept apart.
    constexpr qsizetype kOwnPiece = 4096;
    QList<QByteArray> pieces;
    QByteArray joined;
    for (const QByteArray& item : items) {
        if (item.size() < kOwnPiece) {
            joined += item;
            joined += "\r\n";
            continue;
        }
        if (!joined.isEmpty()) pieces << std::exchange(joined, {});
        pieces << item;
        joined = "\r\n";
    }
    if (!joined.isEmpty()) pieces << joined;
    return pieces;
}

qsizetype PiecesSize(const QList<QByteArray>& pieces) {
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) size += piece.size();
    return size;
}

const QByteArray& TUserListReply::Text(const TFingerReplyInputs& in) {
    const TSettings& s = *in.settings;
    // These comparisons must cover every input UserListItems reads; one left out here or in the
    // assignments below would let a stale reply be sent.
    if (composed_ && s.EnableInfo == enableInfo_ && s.EnableList == enableList_ &&
        s.RealName == realName_ && in.loginName == loginName_ && in.machine == machine_)
        return text_;
    QList<QByteArray> items{"Finger Reply:", QByteArray()};
    items << UserListItems(in);
    text_ = ReplyText(items);
    composed_ = true;
    enableInfo_ = s.EnableInfo;
    enableList_ = s.EnableList;
    realName_ = s.RealName;
    loginName_ = in.loginName;
    machine_ = in.machine;
    return text_;
}

}  // namespace tesslane
