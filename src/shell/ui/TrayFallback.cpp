#include "shell/ui/TrayFallback.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "platform/ui/TitleBarHints.h"
#include "shell/ui/ActionButtons.h"
#include "shell/ui/TrayPictures.h"

namespace tesslane {

TTrayFallback::TTrayFallback(QMenu& mainMenu, QMenu& newMailMenu, QAction& closeCommand)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      closeCommand_(closeCommand) {
    setObjectName(QStringLiteral("TrayFallback"));
    setWindowTitle(QStringLiteral("Tesslane"));
    setWindowIcon(TrayPicture(TTrayPicture::Program32));
    KeepTitleBarToFlags(*this);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* why = new QLabel(
        QStringLiteral(
            "No notification area was found. Tesslane's menu is shown here until one appears."),
        this);
    why->setObjectName(QStringLiteral("NoAreaText"));
    layout->addWidget(why);
    AddMenuButtons(mainMenu, *layout, *this);

    newMail_ = new QWidget(this);
    newMail_->setObjectName(QStringLiteral("NewMail"));
    auto* newMailLayout = new QVBoxLayout(newMail_);
    newMailLayout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(newMail_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    newMailLayout->addWidget(line);
    newMailText_ = new QLabel(newMail_);
    newMailText_->setObjectName(QStringLiteral("NewMailText"));
    newMailLayout->addWidget(newMailText_);
    AddMenuButtons(newMailMenu, *newMailLayout, *newMail_);
    layout->addWidget(newMail_);
    newMail_->hide();
}

void TTrayFallback::SetNewMail(bool shown, const QString& toolTip) {
    newMailText_->setText(toolTip);
    newMail_->setVisible(shown);
}

void TTrayFallback::closeEvent(QCloseEvent* event) {
    // The window stays until the program ends: closing it is the exit command.
    event->ignore();
    if (closeCommand_.isEnabled()) closeCommand_.trigger();
}

}  // namespace tesslane
