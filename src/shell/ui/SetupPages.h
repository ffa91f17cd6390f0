#pragma once

#include <QString>
#include <vector>

#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace tesslane {

class TSpinEdit;

// The filters of the browse buttons.
inline constexpr char kTextFilesFilter[] = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
inline constexpr char kSoundFilesFilter[] = "Wav Files (*.wav)|*.wav|All Files (*.*)|*.*";
inline constexpr char kProgramsFilter[] = "Executable Files (*.exe)|*.exe|All Files (*.*)|*.*";
inline constexpr char kCertificatesFilter[] =
    "Certificate Files (*.pem;*.crt)|*.pem;*.crt|All Files (*.*)|*.*";

// An edit box and the setting it shows; maxLength 0 means no limit of its own.
struct TTextControl {
    QLineEdit* edit;
    QByteArray TSettings::*setting;
    int maxLength;
};

// A drop-down whose choices are stored as "0", "1", ... in the order shown.
struct TChoiceControl {
    QComboBox* box;
    QByteArray TSettings::*setting;
};

struct TCheckControl {
    QCheckBox* box;
    bool TSettings::*setting;
};

// A browse button, the filter it offers and the edit box that receives the file picked.
struct TBrowseControl {
    QPushButton* button;
    const char* filter;
    QLineEdit* edit;
};

struct TSetupControls {
    QTabWidget* PageControl1 = nullptr;
    QLineEdit* LoginName = nullptr;
    TSpinEdit* SpinEdit = nullptr;
    // PasswordStore: checked for "1", the desktop keyring.
    QCheckBox* KeyringBox = nullptr;
    // SMTPAuth: checked for a login of either kind, "1" or "2".
    QCheckBox* SmtpAuthBox = nullptr;
    std::vector<TTextControl> texts;
    std::vector<TCheckControl> checks;
    std::vector<TChoiceControl> choices;
    std::vector<TBrowseControl> browse;
};

// The five pages of the setup dialog with every control, each named after its component, in
// tab order, in a page control made a child of `owner`.
TSetupControls BuildSetupPages(QWidget* owner);

}  // namespace tesslane
