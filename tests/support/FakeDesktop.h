#pragma once

#include <QByteArray>
#include <QString>

#include "mail/MailWindows.h"
#include "shell/Desktop.h"

namespace tesslane::test {

// The desktop of a program core without windows: what the core shows is recorded, the check
// marks start on as the menus do, and the login prompt answers as the test says.
class TFakeDesktop final : public IDesktop {
  public:
    void SetTrayPicture(int picture) override { trayPicture = picture; }
    void SetTrayToolTip(const QString& text) override { trayToolTip = text; }
    void SetNewMailIconShown(bool shown) override { newMailIconShown = shown; }
    void SetProgramsIconShown(bool shown) override { programsIconShown = shown; }
    void SetFingerChecked(bool checked) override { fingerChecked = checked; }
    void SetMailNotifyChecked(bool checked) override { mailNotifyChecked = checked; }
    void SetCheckItemsEnabled(bool enabled) override {
        if (enabled && !checkItemsEnabled) ++checkItemsUnlocks;
        checkItemsEnabled = enabled;
    }
    bool AskLoginName(QByteArray& name) override {
        ++loginPrompts;
        name = loginTyped;
        return loginConfirmed;
    }
    IMailEditor* MailEditor() override { return mailEditor; }
    IMailProgress* MailProgress() override { return mailProgress; }

    int trayPicture = kIdlePicture;
    QString trayToolTip = QStringLiteral("Idle");
    bool newMailIconShown = false;
    bool programsIconShown = false;
    bool fingerChecked = true;
    bool mailNotifyChecked = true;
    bool checkItemsEnabled = true;
    // How often the items went from locked to enabled: once for each manual check that ended.
    int checkItemsUnlocks = 0;
    int loginPrompts = 0;
    QByteArray loginTyped;
    bool loginConfirmed = false;
    IMailEditor* mailEditor = nullptr;
    IMailProgress* mailProgress = nullptr;
};

}  // namespace tesslane::test
