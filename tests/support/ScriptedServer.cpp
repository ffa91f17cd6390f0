#include "support/ScriptedServer.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <QTimer>

namespace tesslane::test {

TScriptedServer::TScriptedServer(QList<Step> script, QObject* parent)
    : QObject(parent), script_(std::move(script)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TScriptedServer::Accept);
}

TScriptedServer::~TScriptedServer() = default;

void TScriptedServer::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        if (client_ != nullptr) client_->deleteLater();
        client_ = socket;
        next_ = 0;
        pending_.clear();
        finished_ = false;
        clientClosed_ = false;
        connect(socket, &QTcpSocket::readyRead, this, &TScriptedServer::Arrived);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == client_) clientClosed_ = true;
        });
        Run();
    }
}

void TScriptedServer::Arrived() {
    if (client_ == nullptr) return;
    const QByteArray bytes = client_->readAll();
    received_ += bytes;
    pending_ += bytes;
    Run();
}

void TScriptedServer::Run() {
    while (client_ != nullptr && !paused_ && next_ < script_.size()) {
        const Step& step = script_[next_];
        switch (step.kind) {
            case Step::Kind::Send:
                client_->write(step.bytes);
                client_->flush();
                break;
            case Step::Kind::Expect: {
                const qsizetype have = std::min(pending_.size(), step.bytes.size());
                if (pending_.left(have) != step.bytes.left(have)) {
                    if (failure_.isEmpty())
                        failure_ = QStringLiteral("expected \"%1\", got \"%2\"")
                                       .arg(QString::fromLatin1(step.bytes.toPercentEncoding()),
                                            QString::fromLatin1(pending_.toPercentEncoding()));
                    client_->abort();
                    client_ = nullptr;
                    return;
                }
                if (pending_.size() < step.bytes.size()) return;  // wait for the rest
                pending_.remove(0, step.bytes.size());
                break;
            }
            case Step::Kind::Close:
                client_->disconnectFromHost();
                break;
            case Step::Kind::Reset: {
                const linger noLinger{1, 0};
                ::setsockopt(static_cast<int>(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                             &noLinger, sizeof noLinger);
                client_->abort();
                client_ = nullptr;
                ++next_;
                if (next_ >= script_.size()) finished_ = true;
                return;
            }
            case Step::Kind::Pause:
                paused_ = true;
                QTimer::singleShot(step.ms, this, [this] {
                    paused_ = false;
                    Run();
                });
                ++next_;
                return;
        }
        ++next_;
    }
    if (next_ >= script_.size()) finished_ = true;
}

}  // namespace tesslane::test
