#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

namespace tesslane::test {

// A server on loopback that plays a script with each client, as a POP3, SMTP or finger server
// would: send a greeting, expect a command byte for byte, answer, close or reset. Everything
// the client sends is recorded, and the first byte that differs from the script is reported.
class TScriptedServer : public QObject {
    Q_OBJECT
  public:
    struct Step {
        enum class Kind { Send, Expect, Close, Reset, Pause };
        Kind kind;
        QByteArray bytes;
        int ms = 0;
    };
    static Step Send(const QByteArray& bytes) { return {Step::Kind::Send, bytes, 0}; }
    static Step Expect(const QByteArray& bytes) { return {Step::Kind::Expect, bytes, 0}; }
    static Step Close() { return {Step::Kind::Close, {}, 0}; }
    static Step Reset() { return {Step::Kind::Reset, {}, 0}; }
    static Step Pause(int ms) { return {Step::Kind::Pause, {}, ms}; }

    explicit TScriptedServer(QList<Step> script, QObject* parent = nullptr);
    ~TScriptedServer() override;

    quint16 Port() const { return server_.serverPort(); }
    // All bytes received from clients, in order.
    const QByteArray& Received() const { return received_; }
    // The script ran to its end with the last client.
    bool Finished() const { return finished_; }
    // Empty while every expected byte matched.
    const QString& Failure() const { return failure_; }
    int Connections() const { return connections_; }
    // Whether the client closed its end (after the script's last step, or before).
    bool ClientClosed() const { return clientClosed_; }

  private:
    void Accept();
    void Run();
    void Arrived();

    QTcpServer server_;
    QList<Step> script_;
    QTcpSocket* client_ = nullptr;  // owned by server_ (child)
    qsizetype next_ = 0;
    QByteArray pending_;
    QByteArray received_;
    QString failure_;
    bool finished_ = false;
    bool clientClosed_ = false;
    bool paused_ = false;
    int connections_ = 0;
};

}  // namespace tesslane::test
