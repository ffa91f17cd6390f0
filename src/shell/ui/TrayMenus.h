#pragma once

class QMenu;
class QWidget;

namespace tesslane {

// The three popup menus of the tray icons, every item named after its component so handlers
// and tests find it with findChild<QAction*>("Setup1"). Program items carry their Tag as data.
struct TTrayMenus {
    QMenu* PopupMenu1 = nullptr;
    QMenu* MailPopupMenu = nullptr;
    QMenu* ProgramsPopupMenu = nullptr;
};

TTrayMenus BuildTrayMenus(QWidget* owner);

}  // namespace tesslane
