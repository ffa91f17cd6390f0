#pragma once

class QAction;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace tesslane {

// Lays out a menu's items as controls that stay in step with them, in the menu's order: a push
// button for a command, a check box for a check item, a titled group for a submenu, a line for
// a separator. Each shows its item's text (mnemonic included), check mark and enabled state as
// they change, and a click runs the item as choosing it from the menu does; only the item's
// handler moves a check mark. The menu's default item is in bold, as the menu shows it.
void AddMenuButtons(QMenu& menu, QVBoxLayout& layout, QWidget& owner);

}  // namespace tesslane
