#include "shell/ui/Program.h"

#include "fingerclient/ui/FingerForm.h"
#include "mail/ui/SendMailDialog.h"
#include "mail/ui/SendingMailDlg.h"
#include "services/ui/StatDialog.h"
#include "settings/ui/AskLogin.h"
#include "shell/ProgramCore.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/SetupDialog.h"

namespace tesslane {

TProgram::TProgram() = default;

TProgram::~TProgram() { Destroy(); }

void TProgram::Build(const TPlatformServices& platform, TPorts ports, TReplyLimits replyLimits) {
    Destroy();
    core = std::make_unique<TProgramCore>(platform, ports, replyLimits);
    state = &core->State();
    mainForm = std::make_unique<TMainForm>(*core);
    TProgramCore* built = core.get();
    stat = TOnDemand<TStatDialog>(
        [built] { return std::make_unique<TStatDialog>(built->Log(), built->Table()); });
    finger = TOnDemand<TFingerForm>([built] {
        return std::make_unique<TFingerForm>(built->FingerQuery(), *built->Platform().boxes);
    });
    setup = TOnDemand<TSetupDialog>([built] {
        auto dialog = std::make_unique<TSetupDialog>();
        dialog->SetKeyring(built->Platform().keyring);
        return dialog;
    });
    sendMail = TOnDemand<TSendMailDialog>([] { return std::make_unique<TSendMailDialog>(); });
    getLogin = TOnDemand<TGetLogin>([] { return std::make_unique<TGetLogin>(); });
    sending = TOnDemand<TSendingMailDlg>([] { return std::make_unique<TSendingMailDlg>(); });
    mainForm->AttachWindows({&stat, &finger, &setup, &sendMail, &getLogin, &sending});
}

void TProgram::Start() { mainForm->FormCreate(); }

void TProgram::Destroy() {
    // The form holds addresses of the members below, so it is given an empty set before they are
    // reset.
    if (mainForm) mainForm->AttachWindows({});
    sending.reset();
    getLogin.reset();
    sendMail.reset();
    setup.reset();
    finger.reset();
    stat.reset();
    mainForm.reset();
    state = nullptr;
    core.reset();
}

std::vector<QWidget*> TProgram::Windows() {
    return {mainForm.get(), stat.get(),     finger.get(), setup.get(),
            sendMail.get(), getLogin.get(), sending.get()};
}

}  // namespace tesslane
