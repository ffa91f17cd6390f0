#pragma once

class QMenu;
class QVBoxLayout;
class QWidget;

namespace tesslane {

// Lays out a menu's items as controls that stay in step with them, in the menu's order: a push
// button for a command, a check box for a check item, a titled group for a submenu, a line for
// a separator. Each shows its item's text (mnemonic included), check mark and enabled state as
// they change, and a click runs the item as choosing it from the menu does; only the item's
// handler moves a check mark. The menu's default item is in bold, as the menu shows it.
//
// Menus reuse mnemonic letters across submenus, which a window of buttons cannot tell apart,
// so a mnemonic is looked for first among the controls beside the focus (its menu), then among
// those of the top menu, then anywhere; where it names several, it moves the focus between
// them, as the toolkit does. The controls of one menu are held by `scope`, which marks it so.
void AddMenuButtons(QMenu& menu, QVBoxLayout& layout, QWidget& scope);

}  // namespace tesslane
