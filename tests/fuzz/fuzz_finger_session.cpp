// A finger query from a real loopback client to the finger service, through the session and
// the reply: the first input byte sets the switches and the plan file's length, the next bytes
// are the plan file's text, the rest is the query as the client sends it. The project file holds
// every kind of line end and a NUL. The reply must be a whole finger reply, the connection must
// end, and the service must be free for the next client.

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "platform/Sockets.h"
#include "services/FingerService.h"
#include "settings/ProgramState.h"
#include "support/LoopbackClient.h"

using namespace tesslane;
using namespace tesslane::fuzz;
using tesslane::test::TLoopbackClient;

namespace {

constexpr int kTimeoutMs = 5000;

struct TFingerRig {
    QTemporaryDir home;
    QString plan = home.filePath(QStringLiteral("plan.txt"));
    QString project = home.filePath(QStringLiteral("project.txt"));
    TProgramState state;
    TRecordingHost host;
    TSockets sockets;
    std::unique_ptr<TFingerService> service;
    quint16 port = 0;

    TFingerRig() {
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray("Ship it.\r\nThen CR\rthen LF\nthen\0hidden", 37)) != 37)
            Finding("cannot write the project file");
        state.LoginName = "jdoe";
        state.Settings.RealName = "Jane Doe";
        state.Settings.Plan = QFile::encodeName(plan);
        state.Settings.Project = QFile::encodeName(project);
        state.Settings.MLChecked = "12/3/96 4:05:00 PM";
        state.LastMessageCount = 3;
        sockets.SetPort(QStringLiteral("0"));
        service = std::make_unique<TFingerService>(state, host, sockets);
        if (service->QuietOpen() != 0) Finding("cannot listen on loopback");
        port = static_cast<quint16>(sockets.ListeningPort());
    }
};

TFingerRig& Rig() {
    static TFingerRig rig;
    return rig;
}

void WritePlan(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        Finding("cannot write the plan file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    Rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFingerRig& rig = Rig();
    const TInput in = TInput::From(data, size);
    TSettings& s = rig.state.Settings;
    s.EnableList = !in.Bit(0);
    s.EnableInfo = !in.Bit(1);
    s.EnableUserInfo = !in.Bit(2);
    s.ShowMailChecked = in.Bit(3);
    const qsizetype planLength = std::min<qsizetype>((in.flags >> 4) * 4, in.data.size());
    WritePlan(rig.plan, in.data.left(planLength));
    const QByteArray query = in.data.mid(planLength);
    rig.host.Reset();

    TLoopbackClient client(rig.port);
    // An empty query is the client ending without a word; the reply must then be nothing.
    if (query.isEmpty())
        client.ShutdownWrite();
    else
        client.Send(query);  // a server at its read limit may close before all of it went
    const QByteArray reply = client.ReadUntilClosed(kTimeoutMs);
    Expect(client.Closed(), "the session did not end");
    Expect(RunUntil([&] { return !rig.state.FingerBusy; }, kTimeoutMs), "the service stays busy");

    if (query.isEmpty()) {
        Expect(reply.isEmpty(), "a reply without a query", reply);
        return 0;
    }
    Expect(reply.startsWith("Finger Reply:\r\n\r\n"), "reply without its header", reply);
    Expect(reply.endsWith("\r\n"), "reply without its last line end", reply);
    Expect(rig.host.table.RowCount() == 3, "not one query row");
    const QByteArray asked = rig.host.table.Cell(1, 2);
    Expect(query.startsWith(asked) && asked.size() <= 8192 && !asked.contains('\0'),
           "the query row is not the query received", asked);
    const bool list = asked == "\r\n" || asked == "\n\r" || asked == "\n" || asked == "\r";
    if (list) {
        Expect(reply.contains("\r\nLogin                    Name                   Tty\r\n"),
               "a user list without its header", reply);
    } else {
        Expect(reply.startsWith("Finger Reply:\r\n\r\nInformation on user: "),
               "user information without its first line", reply);
    }
    return 0;
}
