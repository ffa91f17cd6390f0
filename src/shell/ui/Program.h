#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "client/ReplyLimits.h"
#include "platform/PlatformServices.h"
#include "shell/Ports.h"
#include "shell/ui/OnDemand.h"

namespace tesslane {

struct TProgramState;
class TProgramCore;
class TMainForm;
class TStatDialog;
class TFingerForm;
class TSetupDialog;
class TSendMailDialog;
class TGetLogin;
class TSendingMailDlg;

// The whole program: the core, then the main window; each other window is built when it is
// first wanted. main() and the tests build it the same way.
struct TProgram {
    TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    ~TProgram();

    void Build(const TPlatformServices& platform, TPorts ports, TReplyLimits replyLimits = {});
    // Ends the run as the program does, windows first.
    void Destroy();
    // The start-up sequence.
    void Start();
    // Every window, each built now if it was not yet.
    std::vector<QWidget*> Windows();

    std::unique_ptr<TProgramCore> core;
    TProgramState* state = nullptr;  // the core's
    std::unique_ptr<TMainForm> mainForm;
    TOnDemand<TStatDialog> stat;
    TOnDemand<TFingerForm> finger;
    TOnDemand<TSetupDialog> setup;
    TOnDemand<TSendMailDialog> sendMail;
    TOnDemand<TGetLogin> getLogin;
    TOnDemand<TSendingMailDlg> sending;
};

}  // namespace tesslane
