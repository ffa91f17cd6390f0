#include "mail/ImapCommand.h"

#include <algorithm>
#include <cstring>

namespace tesslane {

namespace {

// RFC 3501 9: ASTRING-CHAR, any 7-bit character but a control, a blank and "(", ")", "{", "%",
// "*", '"' and "\".
bool IsAStringChar(char c) {
    return c > ' ' && c < '\x7f' && std::strchr("(){%*\"\\", c) == nullptr;
}

// A quoted string carries TEXT-CHAR only: 7-bit, no NUL, CR or LF.
bool IsQuotable(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0 && byte < 0x80 && c != '\r' && c != '\n';
}

enum class TForm { Atom, Quoted };

// Builds the parts: text goes into the last part; a literal ends it with its announcement and
// opens the next one with its bytes.
class TComposer {
  public:
    explicit TComposer(const QByteArray& tag) {
        command_.tag = tag;
        command_.parts.append(tag);
    }
    TComposer& Text(QByteArrayView text) {
        command_.parts.last() += text;
        return *this;
    }
    TComposer& String(const QByteArray& value, TForm form) {
        const bool quotable = std::all_of(value.begin(), value.end(), IsQuotable);
        if (form == TForm::Atom && !value.isEmpty() &&
            std::all_of(value.begin(), value.end(), IsAStringChar))
            return Text(value);
        if (!quotable) {
            Text("{" + QByteArray::number(value.size()) + "}\r\n");
            command_.parts.append(value);
            return *this;
        }
        QByteArray quoted = value;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return Text('"' + quoted + '"');
    }
    TImapCommand End() {
        Text("\r\n");
        return std::move(command_);
    }

  private:
    TImapCommand command_;
};

TImapCommand Simple(const QByteArray& tag, QByteArrayView name) {
    return TComposer(tag).Text(" ").Text(name).End();
}

}  // namespace

QByteArray TImapCommand::Text() const { return parts.join(); }

QByteArray TImapTags::Next() { return 'A' + QByteArray::number(++issued_); }

TImapCommand CapabilityCommand(const QByteArray& tag) { return Simple(tag, "CAPABILITY"); }
TImapCommand LogoutCommand(const QByteArray& tag) { return Simple(tag, "LOGOUT"); }
TImapCommand StartTlsCommand(const QByteArray& tag) { return Simple(tag, "STARTTLS"); }
TImapCommand IdleCommand(const QByteArray& tag) { return Simple(tag, "IDLE"); }

TImapCommand LoginCommand(const QByteArray& tag, const QByteArray& user,
                          const QByteArray& password) {
    return TComposer(tag)
        .Text(" LOGIN ")
        .String(user, TForm::Quoted)
        .Text(" ")
        .String(password, TForm::Quoted)
        .End();
}

TImapCommand AuthenticatePlainCommand(const QByteArray& tag, const QByteArray& user,
                                      const QByteArray& password, bool initialResponse) {
    const QByteArray message = (QByteArray(1, '\0') + user + '\0' + password).toBase64();
    return AuthenticateCommand(tag, "PLAIN", message, initialResponse);
}

TImapCommand AuthenticateCommand(const QByteArray& tag, const QByteArray& mechanism,
                                 const QByteArray& response, bool initialResponse) {
    TComposer composer(tag);
    composer.Text(" AUTHENTICATE ").Text(mechanism);
    if (initialResponse) return composer.Text(" ").Text(response).End();
    TImapCommand command = composer.End();
    command.parts.append(response + "\r\n");
    return command;
}

TImapCommand StatusCommand(const QByteArray& tag, const QByteArray& mailbox) {
    return TComposer(tag)
        .Text(" STATUS ")
        .String(mailbox, TForm::Atom)
        .Text(" (MESSAGES UIDNEXT)")
        .End();
}

TImapCommand ExamineCommand(const QByteArray& tag, const QByteArray& mailbox) {
    return TComposer(tag).Text(" EXAMINE ").String(mailbox, TForm::Atom).End();
}

}  // namespace tesslane
