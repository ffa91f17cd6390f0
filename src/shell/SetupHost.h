#pragma once

#include <QString>

namespace tesslane {

// What confirming the setup dialog switches in the running program: the two listeners, the
// check marks of the main menu, the minute timer, the programs icon and the saving of the
// settings. The main window provides it.
class ISetupHost {
  public:
    virtual ~ISetupHost() = default;
    virtual void OpenDaytimeListener() = 0;
    virtual void CloseDaytimeListener() = 0;
    virtual void OpenFingerListener() = 0;
    virtual void CloseFingerListener() = 0;
    // The check marks of "F&inger Enabled" and "Mail &Notify Enabled", shown as the state says.
    virtual void SetFingerChecked(bool checked) = 0;
    virtual void SetMailNotifyChecked(bool checked) = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void SetProgramsIconShown(bool shown) = 0;
    // Writes every setting to the store; a failure is thrown as ERegistryException.
    virtual void SaveToStore() = 0;
    virtual void ShowMessage(const QString& text) = 0;
};

}  // namespace tesslane
