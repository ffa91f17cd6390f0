#include "shell/ui/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "platform/Shell.h"
#include "platform/ui/FontFit.h"
#include "platform/ui/TitleBarHints.h"

namespace tesslane {

TAboutBox::TAboutBox(IShell& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      shell_(shell) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setAttribute(Qt::WA_DeleteOnClose);
    KeepTitleBarToFlags(*this);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/program32.xpm")));
    icon->setScaledContents(true);

    auto* name = new QLabel(QStringLiteral("Tesslane"), panel);
    name->setObjectName(QStringLiteral("ProductName"));
    auto* version = new QLabel(QStringLiteral("Version 1.0"), panel);
    version->setObjectName(QStringLiteral("Version"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    auto* www = new QPushButton(QStringLiteral("WWW"), this);
    www->setObjectName(QStringLiteral("Button1"));
    connect(www, &QPushButton::clicked, this, &TAboutBox::Button1Click);

    TFontFit places;
    places.Place(panel, {8, 8, 281, 161});
    places.Place(icon, {8, 8, 33, 41});
    places.Place(name, {56, 16, 217, 21});
    places.Place(version, {56, 48, 217, 21});
    places.Place(ok, {214, 224, 75, 25});
    places.Place(www, {8, 224, 75, 25});
    setFixedSize(TFontFit::Scaled(QSize(298, 258), places.Apply(*this)));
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
