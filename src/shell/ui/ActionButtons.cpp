#include "shell/ui/ActionButtons.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace tesslane {

namespace {

// A check box whose mark only its item moves.
class TItemCheckBox final : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void nextCheckState() override {}
};

void MakeBold(QWidget& control) {
    QFont bold = control.font();
    bold.setBold(true);
    control.setFont(bold);
}

// A button runs its item and shows it as it changes.
void Follow(QAbstractButton* button, QAction* item, bool isDefault) {
    button->setObjectName(item->objectName());
    const auto update = [button, item] {
        button->setText(item->text());
        button->setEnabled(item->isEnabled());
        button->setVisible(item->isVisible());
        button->setChecked(item->isChecked());
    };
    update();
    QObject::connect(item, &QAction::changed, button, update);
    QObject::connect(button, &QAbstractButton::clicked, item, [item] { item->trigger(); });
    if (isDefault) MakeBold(*button);
}

// A submenu's group shows its title as it changes.
void Follow(QGroupBox* group, QAction* item, bool isDefault) {
    group->setObjectName(item->objectName());
    const auto update = [group, item] {
        group->setTitle(item->text());
        group->setEnabled(item->isEnabled());
        group->setVisible(item->isVisible());
    };
    update();
    QObject::connect(item, &QAction::changed, group, update);
    if (isDefault) MakeBold(*group);
}

}  // namespace

void AddMenuButtons(QMenu& menu, QVBoxLayout& layout, QWidget& owner) {
    for (QAction* item : menu.actions()) {
        const bool isDefault = item == menu.defaultAction();
        if (item->isSeparator()) {
            auto* line = new QFrame(&owner);  // owned by the window
            line->setObjectName(item->objectName());
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            layout.addWidget(line);
        } else if (QMenu* submenu = item->menu()) {
            auto* group = new QGroupBox(&owner);  // owned by the window
            auto* inner = new QVBoxLayout(group);
            AddMenuButtons(*submenu, *inner, *group);
            Follow(group, item, isDefault);
            layout.addWidget(group);
        } else if (item->isCheckable()) {
            auto* box = new TItemCheckBox(&owner);  // owned by the window
            Follow(box, item, isDefault);
            layout.addWidget(box);
        } else {
            auto* button = new QPushButton(&owner);  // owned by the window
            button->setAutoDefault(false);
            Follow(button, item, isDefault);
            layout.addWidget(button);
        }
    }
}

}  // namespace tesslane
