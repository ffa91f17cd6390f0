#pragma once

#include <array>

class QAction;
class QMenu;
class QWidget;

namespace tesslane {

// The three popup menus of the tray icons and every item in them, each named after its component
// (its object name too, for screenshots and the desktop's accessibility). Program items carry
// their Tag as data.
struct TTrayMenus {
    QMenu* PopupMenu1 = nullptr;
    QMenu* MailPopupMenu = nullptr;
    QMenu* ProgramsPopupMenu = nullptr;

    // PopupMenu1
    QAction* Setup1 = nullptr;
    QAction* Statistics1 = nullptr;
    QAction* Finger1 = nullptr;
    QAction* Internet1 = nullptr;
    QAction* WWWBrowser1 = nullptr;
    QAction* Mail2 = nullptr;
    QAction* News1 = nullptr;
    QAction* FTP1 = nullptr;
    QAction* IRC1 = nullptr;
    QAction* Talk1 = nullptr;
    QAction* Mail1 = nullptr;
    QAction* CheckMail1 = nullptr;
    QAction* SendEMail1 = nullptr;
    QAction* N2 = nullptr;
    QAction* MailNotifyEnabled1 = nullptr;
    QAction* Enabled1 = nullptr;
    QAction* N1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Exit1 = nullptr;
    // MailPopupMenu
    QAction* StartMailReader1 = nullptr;
    QAction* RemoveIcon1 = nullptr;
    // ProgramsPopupMenu
    QAction* WWWBrowser2 = nullptr;
    QAction* MailReader1 = nullptr;
    QAction* NewsReader1 = nullptr;
    QAction* FTPClient1 = nullptr;
    QAction* IRCClient1 = nullptr;
    QAction* Talk2 = nullptr;

    // The items that open a configured program, from both menus.
    std::array<QAction*, 12> ProgramItems() const {
        return {WWWBrowser1, Mail2,       News1,       FTP1,       IRC1,       Talk1,
                WWWBrowser2, MailReader1, NewsReader1, FTPClient1, IRCClient1, Talk2};
    }
};

TTrayMenus BuildTrayMenus(QWidget* owner);

}  // namespace tesslane
