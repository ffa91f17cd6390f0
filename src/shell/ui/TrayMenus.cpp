#include "shell/ui/TrayMenus.h"

#include <QAction>
#include <QMenu>

namespace tesslane {

namespace {

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void AddProgramItem(QMenu* menu, const char* name, const QString& caption, int tag) {
    AddItem(menu, name, caption)->setData(tag);
}

QMenu* NewMenu(QWidget* owner, const char* name) {
    auto* menu = new QMenu(owner);  // owned by the main window
    menu->setObjectName(QLatin1String(name));
    return menu;
}

}  // namespace

TTrayMenus BuildTrayMenus(QWidget* owner) {
    TTrayMenus menus;

    QMenu* main = NewMenu(owner, "PopupMenu1");
    QAction* setup = AddItem(main, "Setup1", QStringLiteral("&Setup..."));
    main->setDefaultAction(setup);
    AddItem(main, "Statistics1", QStringLiteral("S&tatistics..."));
    AddItem(main, "Finger1", QStringLiteral("&Finger..."));
    QMenu* internet = main->addMenu(QStringLiteral("&Internet Programs"));
    internet->setObjectName(QStringLiteral("Internet1"));
    internet->menuAction()->setObjectName(QStringLiteral("Internet1"));
    AddProgramItem(internet, "WWWBrowser1", QStringLiteral("&WWW Browser"), 0);
    AddProgramItem(internet, "Mail2", QStringLiteral("&Mail Reader"), 1);
    AddProgramItem(internet, "News1", QStringLiteral("&News Reader"), 2);
    AddProgramItem(internet, "FTP1", QStringLiteral("&FTP Client"), 3);
    AddProgramItem(internet, "IRC1", QStringLiteral("&IRC Client"), 4);
    AddProgramItem(internet, "Talk1", QStringLiteral("&Talk"), 5);
    QMenu* mail = main->addMenu(QStringLiteral("&Mail"));
    mail->setObjectName(QStringLiteral("Mail1"));
    mail->menuAction()->setObjectName(QStringLiteral("Mail1"));
    AddItem(mail, "CheckMail1", QStringLiteral("&Check Mail..."));
    AddItem(mail, "SendEMail1", QStringLiteral("S&end E-Mail..."));
    main->addSeparator()->setObjectName(QStringLiteral("N2"));
    QAction* notify = AddItem(main, "MailNotifyEnabled1", QStringLiteral("Mail &Notify Enabled"));
    notify->setCheckable(true);
    notify->setChecked(true);
    QAction* finger = AddItem(main, "Enabled1", QStringLiteral("F&inger Enabled"));
    finger->setCheckable(true);
    finger->setChecked(true);
    main->addSeparator()->setObjectName(QStringLiteral("N1"));
    AddItem(main, "About1", QStringLiteral("&About..."));
    AddItem(main, "Exit1", QStringLiteral("E&xit"));
    menus.PopupMenu1 = main;

    QMenu* newMail = NewMenu(owner, "MailPopupMenu");
    AddItem(newMail, "StartMailReader1", QStringLiteral("&Start Mail Reader"));
    newMail->setDefaultAction(AddItem(newMail, "RemoveIcon1", QStringLiteral("&Remove Icon")));
    menus.MailPopupMenu = newMail;

    QMenu* programs = NewMenu(owner, "ProgramsPopupMenu");
    AddProgramItem(programs, "WWWBrowser2", QStringLiteral("&WWW Browser"), 0);
    AddProgramItem(programs, "MailReader1", QStringLiteral("&Mail Reader"), 1);
    AddProgramItem(programs, "NewsReader1", QStringLiteral("&News Reader"), 2);
    AddProgramItem(programs, "FTPClient1", QStringLiteral("&FTP Client"), 3);
    AddProgramItem(programs, "IRCClient1", QStringLiteral("IRC Client"), 4);
    AddProgramItem(programs, "Talk2", QStringLiteral("&Talk"), 5);
    menus.ProgramsPopupMenu = programs;

    return menus;
}

}  // namespace tesslane
