/*
 * Runs the Python mail server as a child process and gives tests its port and what it wrote down.
 * The constructor starts it and blocks until it has printed its port; the record and the messages
 * are later read from files in a temporary folder, which goes away with the object.
 */
#pragma once

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/TlsPeers.h"

namespace tesslane::test {

// aiosmtpd as the server (tests/support/smtp_tls_peer.py, whose path the test target defines as
// SMTP_TLS_PEER), accepting one login: what it took part in is in Record(),
// each message it accepted in the mail folder.
class TAiosmtpd {
  public:
    TAiosmtpd(const TTestPki& pki, const char* mode, const QByteArray& user,
              const QByteArray& password, const QByteArray& cert = "localhost",
              const QByteArrayList& extra = {}) {
        const QString record = dir_.filePath(QStringLiteral("record.txt"));
        // Kept out of standard output, which is searched for the port.
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")));
        const QByteArrayList args{SMTP_TLS_PEER,
                                  "--mode",
                                  mode,
                                  "--cert",
                                  pki.Path(cert + ".pem"),
                                  "--key",
                                  pki.Path(cert + ".key"),
                                  "--user",
                                  user,
                                  "--password",
                                  password,
                                  "--record",
                                  record.toLocal8Bit(),
                                  "--maildir",
                                  Maildir().toLocal8Bit()};
        process_.start(QStringLiteral("/usr/bin/python3"), Args(args + extra));
        const QRegularExpression ready(QStringLiteral("PORT (\\d+)"));
        QDeadlineTimer deadline(kTlsPeerWaitMs);
        // Ends on the port, the time limit or an early exit of the process; in the last two cases
        // Port() stays 0.
        while (port_ == 0 && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            output_ += process_.readAll();
            const auto match = ready.match(QString::fromLatin1(output_));
            if (match.hasMatch()) port_ = static_cast<quint16>(match.captured(1).toInt());
        }
    }
    ~TAiosmtpd() {
        // Asks first and kills only when the process has not ended within five seconds; the last
        // wait lets it end before its QProcess is destroyed.
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 Port() const { return port_; }
    QString Maildir() const { return dir_.filePath(QStringLiteral("mail")); }
    QByteArray Record() const { return ReadAll(dir_.filePath(QStringLiteral("record.txt"))); }
    QByteArrayList Messages() const {
        QByteArrayList messages;
        const QDir mail(Maildir());
        // Sorted by file name, which need not be the order of arrival.
        for (const QString& name : mail.entryList(QDir::Files, QDir::Name))
            messages << ReadAll(mail.filePath(name));
        return messages;
    }

  private:
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        // A file that cannot be opened, such as one not written yet, reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Declared before process_, so the folder is removed only after the process object is gone.
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
    quint16 port_ = 0;
};

}  // namespace tesslane::test
