#pragma once

#include <QDialog>
#include <memory>

#include "settings/Settings.h"
#include "shell/ui/SetupPages.h"

class QPushButton;
class QLineEdit;

namespace tesslane {

struct TProgramState;
class ISetupHost;
class IOpenDialog;
class IKeyring;
class TQtOpenDialog;

// Where the user sees and changes every setting. Modeless; created once, only shown and hidden.
// OK applies the controls to the running program and saves them; Cancel, Escape and the close
// box only hide it.
class TSetupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSetupDialog(QWidget* parent = nullptr);
    ~TSetupDialog() override;

    // Fills the dialog from the program's state and shows it on its first page, or brings it
    // to the front when it is shown already (dropping unconfirmed edits). OK then works on
    // `state` through `host`.
    void Open(TProgramState& state, ISetupHost& host);
    // Every control gets its setting; the login name box the login name in use.
    void FillSetupDialog(const TSettings& settings, const QByteArray& loginName);
    // What the controls hold, each in the member of the setting it stands for.
    TSettings Boxes() const;

    // Tests put a fake in place of the desktop's file dialog; it must outlive this dialog.
    void SetOpenDialog(IOpenDialog& dialog) { openDialog_ = &dialog; }
    // The keyring asked at each opening whether it answers; without one, the keyring box stays
    // disabled. It must outlive this dialog.
    void SetKeyring(IKeyring* keyring) { keyring_ = keyring; }

    void Button1Click();  // "&OK"
    void Button2Click();  // "&Cancel"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Browse(const TBrowseControl& control);

    TSetupControls controls_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* helpButton_;
    std::unique_ptr<TQtOpenDialog> desktopOpenDialog_;
    IOpenDialog* openDialog_;
    IKeyring* keyring_ = nullptr;
    int probes_ = 0;    // the openings' questions to the keyring, to tell the latest answer
    TSettings filled_;  // what the last filling showed, to give unchanged texts back unchanged
    TProgramState* state_ = nullptr;
    ISetupHost* host_ = nullptr;
    bool centred_ = false;
};

}  // namespace tesslane
