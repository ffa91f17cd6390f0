#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;

namespace tesslane {

// The desktop's keyring (a Secret Service): secrets kept under the program's name, one per key.
// Every call returns at once and reports once, later, from the event loop; a report is dropped
// when `context` is gone by then. A keyring that waits for the user (an unlock prompt) may take
// any time to report, or never; the caller bounds the wait.
class IKeyring {
  public:
    enum class Status {
        Done,      // written, removed, or read into `secret`
        NotFound,  // a read found no entry for the key
        Failed,    // no keyring, a locked one, a refusal: `reason` says which
    };
    struct TReply {
        Status status = Status::Done;
        QByteArray secret;
        QString reason;
    };
    using Callback = std::function<void(const TReply&)>;

    virtual ~IKeyring() = default;
    virtual void Read(const QString& key, QObject* context, Callback done) = 0;
    virtual void Write(const QString& key, const QByteArray& secret, QObject* context,
                       Callback done) = 0;
    // Removing a key that has no entry is done too.
    virtual void Remove(const QString& key, QObject* context, Callback done) = 0;
    // Whether a Secret Service answers on the session bus now.
    virtual void Probe(QObject* context, std::function<void(bool answered)> done) = 0;
};

}  // namespace tesslane
