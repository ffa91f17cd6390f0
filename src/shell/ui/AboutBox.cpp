/*
 * Lays out a small fixed-size dialog by pixel positions and wires its two buttons to their
 * handlers. One handler closes the dialog, the other hands a web address to the shell. The first
 * show event places it in the middle of the screen.
 */
#include "shell/ui/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "platform/Shell.h"
#include "platform/ui/TitleBarHints.h"

namespace tesslane {

// CustomizeWindowHint drops the default title bar, so only the title, system menu and close button
// named here remain.
TAboutBox::TAboutBox(IShell& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      shell_(shell) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(298, 258);
    KeepTitleBarToFlags(*this);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    panel->setGeometry(8, 8, 281, 161);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/program32.xpm")));
    icon->setScaledContents(true);
    // Positions count from the panel, itself at 8, 8, so the icon starts at 16, 16 in the dialog.
    icon->setGeometry(8, 8, 33, 41);

    auto* name = new QLabel(QStringLiteral("Tesslane"), panel);
    name->setObjectName(QStringLiteral("ProductName"));
    name->setGeometry(56, 16, 217, 21);
    auto* version = new QLabel(QStringLiteral("Version 1.0"), panel);
    version->setObjectName(QStringLiteral("Version"));
    version->setGeometry(56, 48, 217, 21);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    ok->setGeometry(214, 224, 75, 25);
    connect(ok, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    auto* www = new QPushButton(QStringLiteral("WWW"), this);
    www->setObjectName(QStringLiteral("Button1"));
    www->setGeometry(8, 224, 75, 25);
    connect(www, &QPushButton::clicked, this, &TAboutBox::Button1Click);
}

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::Button1Click() {
    // Nothing is reported when the shell cannot open it.
    static_cast<void>(shell_.Open(kMakerPage, IShell::Show::Maximized));
}

void TAboutBox::showEvent(QShowEvent* event) {
    // Done once, so a later show leaves the dialog where the user moved it. With no screen yet,
    // the next show tries again.
    if (!centred_ && screen() != nullptr) {
        // For 298 by 258 the dialog's own centre is 148, 128; a screen centre of 959, 519 puts the
        // corner at 811, 391.
        move(screen()->availableGeometry().center() - rect().center());
        centred_ = true;
    }
    QDialog::showEvent(event);
}

}  // namespace tesslane
