/*
 * Builds the popup menus of the tray icons and returns pointers to them and their items. Small
 * helpers create each entry and give it an object name, and BuildTrayMenus() calls them in the
 * order in which the entries appear on screen. Nothing is connected here, so the caller must
 * attach the actions to their work. The menus are children of the owner and the pointers are valid
 * only while it lives.
 */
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

QAction* AddProgramItem(QMenu* menu, const char* name, const QString& caption, int tag) {
    QAction* action = AddItem(menu, name, caption);
    // The number travels with the action, so one handler can serve several items and read from
    // data() which program is meant.
    action->setData(tag);
    return action;
}

QMenu* AddSubmenu(QMenu* menu, const char* name, const QString& caption) {
    QMenu* submenu = menu->addMenu(caption);
    submenu->setObjectName(QLatin1String(name));
    // A submenu is two objects, the QMenu and the action that shows it in its parent; both get the
    // name, so a lookup finds either.
    submenu->menuAction()->setObjectName(QLatin1String(name));
    return submenu;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

QMenu* NewMenu(QWidget* owner, const char* name) {
    auto* menu = new QMenu(owner);  // owned by the main window
    menu->setObjectName(QLatin1String(name));
    return menu;
}

QAction* AddCheckItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = AddItem(menu, name, caption);
    action->setCheckable(true);
    // Starts ticked before anything can be connected to the action, so no handler hears of this
    // first change.
    action->setChecked(true);
    return action;
}

}  // namespace

TTrayMenus BuildTrayMenus(QWidget* owner) {
    TTrayMenus m;

    QMenu* main = NewMenu(owner, "PopupMenu1");
    m.Setup1 = AddItem(main, "Setup1", QStringLiteral("&Setup..."));
    // The default action is set apart visually, usually in bold; each menu can have one.
    main->setDefaultAction(m.Setup1);
    m.Statistics1 = AddItem(main, "Statistics1", QStringLiteral("S&tatistics..."));
    m.Finger1 = AddItem(main, "Finger1", QStringLiteral("&Finger..."));
    QMenu* internet = AddSubmenu(main, "Internet1", QStringLiteral("&Internet Programs"));
    // The struct keeps the submenu's action, through which the whole entry can be hidden or
    // disabled.
    m.Internet1 = internet->menuAction();
    // Tags run from 0 for the browser to 5 for Talk, and ProgramsPopupMenu below repeats them.
    // WWWBrowser1 and WWWBrowser2 both carry 0, so the two menus must be changed together.
    m.WWWBrowser1 = AddProgramItem(internet, "WWWBrowser1", QStringLiteral("&WWW Browser"), 0);
    m.Mail2 = AddProgramItem(internet, "Mail2", QStringLiteral("&Mail Reader"), 1);
    m.News1 = AddProgramItem(internet, "News1", QStringLiteral("&News Reader"), 2);
    m.FTP1 = AddProgramItem(internet, "FTP1", QStringLiteral("&FTP Client"), 3);
    m.IRC1 = AddProgramItem(internet, "IRC1", QStringLiteral("&IRC Client"), 4);
    m.Talk1 = AddProgramItem(internet, "Talk1", QStringLiteral("&Talk"), 5);
    QMenu* mail = AddSubmenu(main, "Mail1", QStringLiteral("&Mail"));
    m.Mail1 = mail->menuAction();
    m.CheckMail1 = AddItem(mail, "CheckMail1", QStringLiteral("&Check Mail..."));
    m.SendEMail1 = AddItem(mail, "SendEMail1", QStringLiteral("S&end E-Mail..."));
    m.N2 = AddSeparator(main, "N2");
    m.MailNotifyEnabled1 =
        AddCheckItem(main, "MailNotifyEnabled1", QStringLiteral("Mail &Notify Enabled"));
    m.Enabled1 = AddCheckItem(main, "Enabled1", QStringLiteral("F&inger Enabled"));
    m.N1 = AddSeparator(main, "N1");
    m.About1 = AddItem(main, "About1", QStringLiteral("&About..."));
    m.Exit1 = AddItem(main, "Exit1", QStringLiteral("E&xit"));
    m.PopupMenu1 = main;

    QMenu* newMail = NewMenu(owner, "MailPopupMenu");
    m.StartMailReader1 = AddItem(newMail, "StartMailReader1", QStringLiteral("&Start Mail Reader"));
    m.RemoveIcon1 = AddItem(newMail, "RemoveIcon1", QStringLiteral("&Remove Icon"));
    // The default here is the second entry, not the first.
    newMail->setDefaultAction(m.RemoveIcon1);
    m.MailPopupMenu = newMail;

    QMenu* programs = NewMenu(owner, "ProgramsPopupMenu");
    m.WWWBrowser2 = AddProgramItem(programs, "WWWBrowser2", QStringLiteral("&WWW Browser"), 0);
    m.MailReader1 = AddProgramItem(programs, "MailReader1", QStringLiteral("&Mail Reader"), 1);
    m.NewsReader1 = AddProgramItem(programs, "NewsReader1", QStringLiteral("&News Reader"), 2);
    m.FTPClient1 = AddProgramItem(programs, "FTPClient1", QStringLiteral("&FTP Client"), 3);
    m.IRCClient1 = AddProgramItem(programs, "IRCClient1", QStringLiteral("IRC Client"), 4);
    m.Talk2 = AddProgramItem(programs, "Talk2", QStringLiteral("&Talk"), 5);
    m.ProgramsPopupMenu = programs;

    return m;
}

}  // namespace tesslane
