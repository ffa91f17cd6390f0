// What arrives is announced straight from the readiness of the connections where that is safe:
// a handler may end the component there, and the rest of the ready connections are then left
// alone.
#include <QtTest>
#include <memory>
#include <vector>

#include "platform/Sockets.h"
#include "support/LoopbackClient.h"

using tesslane::TSockets;
using tesslane::test::TLoopbackClient;

namespace {

bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QTest::qWait(1);
    return done();
}

}  // namespace

class TestSocketsAnnouncing : public QObject {
    Q_OBJECT

  private slots:
    void componentEndedInItsDataHandler_data() {
        QTest::addColumn<bool>("fromAccept");
        // Sent before the accept, the query is found right after it; sent later, the poller
        // finds it, together with the other clients' in one look.
        QTest::newRow("query there at the accept") << true;
        QTest::newRow("queries found together") << false;
    }

    void componentEndedInItsDataHandler() {
        QFETCH(bool, fromAccept);
        constexpr int kClients = 4;
        auto sockets = std::make_unique<TSockets>();
        sockets->SetPort(QStringLiteral("0"));
        sockets->Listen();
        const auto port = static_cast<quint16>(sockets->ListeningPort());
        QObject context;
        int accepted = 0;
        int announced = 0;
        QObject::connect(sockets.get(), &TSockets::OnSessionAvailable, &context, [&](int) {
            if (sockets->Accept() >= 0) ++accepted;
        });
        QObject::connect(sockets.get(), &TSockets::OnDataAvailable, &context, [&](int) {
            ++announced;
            sockets.reset();
        });

        std::vector<std::unique_ptr<TLoopbackClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TLoopbackClient>(port));
            QVERIFY(clients.back()->WaitConnected());
            if (fromAccept) clients.back()->Send("query\r\n");
        }
        if (!fromAccept) {
            QVERIFY(RunUntil([&] { return accepted == kClients; }));
            for (auto& client : clients) client->Send("query\r\n");
        }
        QVERIFY(RunUntil([&] { return !sockets; }));
        // Every connection ended with the component, and nothing more was raised.
        for (auto& client : clients) {
            client->ReadUntilClosed();
            QVERIFY(client->Closed());
        }
        QCOMPARE(announced, 1);
    }
};

QTEST_GUILESS_MAIN(TestSocketsAnnouncing)
#include "tst_SocketsAnnouncing.moc"
