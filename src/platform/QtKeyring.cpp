#include "platform/QtKeyring.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace tesslane {

namespace {

const QString kService = QStringLiteral("Tesslane");

IKeyring::TReply ReplyOf(const QKeychain::Job& job, QByteArray secret = {}) {
    switch (job.error()) {
        case QKeychain::NoError:
            return {IKeyring::Status::Done, std::move(secret), {}};
        case QKeychain::EntryNotFound:
            return {IKeyring::Status::NotFound, {}, job.errorString()};
        default:
            return {IKeyring::Status::Failed, {}, job.errorString()};
    }
}

// A job deletes itself once it has finished, whether or not anyone still listens; one whose
// keyring never answers stays until the program ends.
template <typename Job>
Job* NewJob(const QString& key) {
    auto* job = new Job(kService);
    job->setAutoDelete(true);
    job->setKey(key);
    return job;
}

}  // namespace

void TQtKeyring::Read(const QString& key, QObject* context, Callback done) {
    auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [job, key, context, done = std::move(done)]() mutable {
                         TReply reply = ReplyOf(*job, job->binaryData());
                         if (reply.status != Status::NotFound) {
                             done(reply);
                             return;
                         }
                         FailIfLocked(key, context, std::move(done));
                     });
    job->start();
}

// An unlock prompt that was dismissed, or that no prompter could show, ends a read as if there
// were no entry. Whether one is there, locked, the Secret Service says without a prompt, from
// the attributes QtKeychain gives its entries (the service as "server", the key as "user").
void TQtKeyring::FailIfLocked(const QString& key, QObject* context, Callback done) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("server"), kService},
                                                       {QStringLiteral("user"), key}});
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *w;
            if (!reply.isError() && reply.argumentAt<1>().isEmpty()) {
                done({Status::NotFound, {}, QStringLiteral("no entry")});
            } else {
                done({Status::Failed, {}, QStringLiteral("the keyring is locked")});
            }
        });
}

void TQtKeyring::Write(const QString& key, const QByteArray& secret, QObject* context,
                       Callback done) {
    // QtKeychain keeps a text and bytes as two entries of one key, and reads the text first: the
    // key's entries go before the new one is written, so the one written is the one read.
    QPointer<QObject> receiver(context);
    Remove(key, context, [key, secret, receiver, done = std::move(done)](const TReply& removed) {
        if (removed.status != Status::Done || receiver.isNull()) {
            done(removed);
            return;
        }
        auto* job = NewJob<QKeychain::WritePasswordJob>(key);
        // A text the keyring's own tools show as it is, unless the bytes are no UTF-8 text.
        const QString text = QString::fromUtf8(secret);
        if (text.toUtf8() == secret && !secret.contains('\0')) {
            job->setTextData(text);
        } else {
            job->setBinaryData(secret);
        }
        QObject::connect(job, &QKeychain::Job::finished, receiver.data(),
                         [job, done] { done(ReplyOf(*job)); });
        job->start();
    });
}

void TQtKeyring::Remove(const QString& key, QObject* context, Callback done) {
    auto* job = NewJob<QKeychain::DeletePasswordJob>(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done = std::move(done)] {
        // Nothing left to remove is what a removal wants.
        TReply reply = ReplyOf(*job);
        if (reply.status == Status::NotFound) reply = {};
        done(reply);
    });
    job->start();
}

void TQtKeyring::Probe(QObject* context, std::function<void(bool answered)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    // A property only a Secret Service has, so an answer comes from one; a locked one answers
    // too, and asks for its unlock when it is used.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *w;
                         done(!reply.isError());
                     });
}

}  // namespace tesslane
