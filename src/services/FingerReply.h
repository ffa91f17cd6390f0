#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

#include "settings/MachineFacts.h"

namespace tesslane {

struct TSettings;
class TFingerFileCache;

// Everything a reply is composed from, read at the moment of the query.
struct TFingerReplyInputs {
    const TSettings* settings = nullptr;
    QByteArray loginName;
    TMachineFacts machine;
    std::uint16_t lastMessageCount = 0;
    // Where given, the plan and the project file are read through these.
    TFingerFileCache* planFile = nullptr;
    TFingerFileCache* projectFile = nullptr;
};

// A query of exactly CR LF, LF CR, LF or CR asks for the user list; any other, the empty one
// included, for information on a user.
bool IsUserListRequest(const QByteArray& query);
// The query without its CR and LF characters when longer than 3 characters; else empty.
QByteArray QueriedName(const QByteArray& query);
// The login name occurs in the queried name, byte for byte; empty names never match.
bool NameMatches(const QByteArray& queriedName, const QByteArray& loginName);
// Text and blanks to Width + 1 characters; a longer text is left as it is.
QByteArray PadColumn(const QByteArray& text, int width);

// A plan or project file's text as one reply item: the content up to the first NUL, split at
// CR LF, lone CR and lone LF, each line followed by CR LF. nullopt when the path is empty, names
// no file, names a folder, or cannot be read.
std::optional<QByteArray> FileItem(const QByteArray& path);
QByteArray FileItemFromContent(const QByteArray& content);

// The items after "Finger Reply:" and the empty line.
QList<QByteArray> UserListItems(const TFingerReplyInputs& in);
// The items of a user-information reply after the header, for a queried name that matched.
QList<QByteArray> UserInformationItems(const TFingerReplyInputs& in);

// Every item followed by CR LF.
QByteArray ReplyText(const QList<QByteArray>& items);
// The same bytes in pieces: short items joined, each long one (a plan or project file) a piece of
// its own that shares its bytes with the item, so the replies waiting to be sent hold one copy of
// a large file between them, not one each.
QList<QByteArray> ReplyPieces(const QList<QByteArray>& items);
qsizetype PiecesSize(const QList<QByteArray>& pieces);

// The whole reply to a user-list query ("Finger Reply:", the empty line, the list), composed again
// only when something it shows has changed: a busy server would otherwise compose the same text
// for every query.
class TUserListReply {
  public:
    const QByteArray& Text(const TFingerReplyInputs& in);

  private:
    bool composed_ = false;
    bool enableInfo_ = false;
    bool enableList_ = false;
    QByteArray realName_;
    QByteArray loginName_;
    TMachineFacts machine_;
    QByteArray text_;
};

}  // namespace tesslane
