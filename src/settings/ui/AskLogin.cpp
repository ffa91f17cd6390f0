#include "settings/ui/AskLogin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "platform/ui/FontFit.h"
#include "platform/ui/TitleBarHints.h"
#include "settings/LoginName.h"

namespace tesslane {

TGetLogin::TGetLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      explanationLabel_(new QLabel(this)),
      nameEdit_(new QLineEdit(this)),
      okBtn_(new QPushButton(QStringLiteral("OK"), this)),
      exitButton_(new QPushButton(QStringLiteral("Exit"), this)) {
    setObjectName(QStringLiteral("GetLogin"));
    setWindowTitle(QStringLiteral("Give login name"));

    explanationLabel_->setObjectName(QStringLiteral("Label1"));
    explanationLabel_->setWordWrap(true);
    explanationLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explanationLabel_->setText(QStringLiteral(
        "Varnock could not get users login name. Please give a string that should be used as "
        "your login name. You can't change the login name after pressing OK. It will be saved "
        "into the registry and you can change it only by editing the registry database."));

    nameEdit_->setObjectName(QStringLiteral("Edit1"));
    nameEdit_->setMaxLength(64);
    connect(nameEdit_, &QLineEdit::textChanged, this, &TGetLogin::Edit1Change);

    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    okBtn_->setDefault(true);
    okBtn_->setEnabled(false);
    connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);

    exitButton_->setObjectName(QStringLiteral("Button1"));
    // Exit is the one way to leave the prompt without a name; Escape and a close request are not.
    connect(exitButton_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    TFontFit places;
    places.Place(explanationLabel_, {8, 8, 313, 97});
    places.Place(nameEdit_, {8, 112, 313, 21});
    places.Place(okBtn_, {166, 144, 75, 25});
    places.Place(exitButton_, {246, 144, 75, 25});
    setFixedSize(TFontFit::Scaled(QSize(329, 177), places.Apply(*this)));

    nameEdit_->setFocus();
    KeepTitleBarToFlags(*this);
}

QByteArray TGetLogin::Text() const { return nameEdit_->text().toLocal8Bit(); }

void TGetLogin::reject() {
    // Only OK and Exit end the prompt.
}

void TGetLogin::Edit1Change() {
    // A name the settings store cannot hold would make every later save fail.
    okBtn_->setEnabled(nameEdit_->text().size() > 2 && IsUsableLoginName(UnderscoreSpaces(Text())));
}

}  // namespace tesslane
