#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/PlatformServices.h"
#include "shell/Ports.h"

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

// The whole program: the core, then the main window, then the other windows in their order.
// main() and the tests build it the same way.
struct TProgram {
    TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;
    ~TProgram();

    void Build(const TPlatformServices& platform, TPorts ports);
    // Ends the run as the program does, windows first.
    void Destroy();
    // The start-up sequence.
    void Start();
    std::vector<QWidget*> Windows() const;

    std::unique_ptr<TProgramCore> core;
    TProgramState* state = nullptr;  // the core's
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TStatDialog> stat;
    std::unique_ptr<TFingerForm> finger;
    std::unique_ptr<TSetupDialog> setup;
    std::unique_ptr<TSendMailDialog> sendMail;
    std::unique_ptr<TGetLogin> getLogin;
    std::unique_ptr<TSendingMailDlg> sending;
};

}  // namespace tesslane
