#pragma once

#include <QByteArray>
#include <QString>

namespace tesslane {

class IMailEditor;
class IMailProgress;

// What the program core changes on the desktop besides boxes, sounds and the shell (which it
// reaches through the platform's seams): the tray icons, the check marks and items of the main
// menu, the login prompt and the two mail windows. The main window provides it; tests fake it.
class IDesktop {
  public:
    static constexpr int kIdlePicture = -1;

    virtual ~IDesktop() = default;

    // The main tray icon: a picture of the check's image list (or the idle one) and its tooltip.
    virtual void SetTrayPicture(int picture) = 0;
    virtual void SetTrayToolTip(const QString& text) = 0;
    virtual void SetNewMailIconShown(bool shown) = 0;
    virtual void SetProgramsIconShown(bool shown) = 0;

    // The check marks of "F&inger Enabled" and "Mail &Notify Enabled": they show the core's
    // state (FingerListening, MailNotifyEnabled) and are never asked back.
    virtual void SetFingerChecked(bool checked) = 0;
    virtual void SetMailNotifyChecked(bool checked) = 0;
    // "&Check Mail..." and "&Setup...", which a check locks.
    virtual void SetCheckItemsEnabled(bool enabled) = 0;

    // Asks for a login name: true when confirmed; the name typed comes back either way.
    virtual bool AskLoginName(QByteArray& name) = 0;

    // The mail windows, or nullptr while there are none.
    virtual IMailEditor* MailEditor() = 0;
    virtual IMailProgress* MailProgress() = 0;
};

}  // namespace tesslane
