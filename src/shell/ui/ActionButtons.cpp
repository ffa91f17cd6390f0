#include "shell/ui/ActionButtons.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QShortcutEvent>
#include <QVBoxLayout>

namespace tesslane {

namespace {

constexpr const char* kMenuScope = "menuScope";

// A control standing for a menu item, answering the item's mnemonic.
class IMenuControl {
  public:
    virtual ~IMenuControl() = default;
    virtual QKeySequence Mnemonic() const = 0;
    virtual void RunMnemonic() = 0;
};

// The menu a widget belongs to: the nearest holder marked as one.
QWidget* ScopeOf(const QWidget* widget) {
    for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (w->property(kMenuScope).toBool()) return w;
    }
    return nullptr;
}

void RunMnemonic(QWidget& from, const QKeySequence& key) {
    QWidget* window = from.window();
    QWidget* focus = QApplication::focusWidget();
    QWidget* focusScope = focus != nullptr && focus->window() == window ? ScopeOf(focus) : nullptr;
    QWidget* topScope = nullptr;
    QList<QWidget*> all;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* control = dynamic_cast<IMenuControl*>(w);
        if (control == nullptr) continue;
        // The first control is the top menu's.
        if (topScope == nullptr) topScope = ScopeOf(w);
        if (control->Mnemonic() == key && w->isVisible() && w->isEnabled()) all << w;
    }
    QList<QWidget*> pool;
    for (QWidget* scope : {focusScope, topScope}) {
        if (scope == nullptr || !pool.isEmpty()) continue;
        for (QWidget* w : all)
            if (ScopeOf(w) == scope) pool << w;
    }
    if (pool.isEmpty()) pool = all;
    if (pool.size() == 1) {
        dynamic_cast<IMenuControl*>(pool.constFirst())->RunMnemonic();
    } else if (!pool.isEmpty()) {
        const qsizetype at = pool.indexOf(focus);
        pool.at((at + 1) % pool.size())->setFocus(Qt::ShortcutFocusReason);
    }
}

template <typename Base>
class TItemButton final : public Base, public IMenuControl {
  public:
    explicit TItemButton(QWidget* parent) : Base(parent) {}
    QKeySequence Mnemonic() const override { return QKeySequence::mnemonic(this->text()); }
    void RunMnemonic() override {
        this->setFocus(Qt::ShortcutFocusReason);
        this->click();
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return Base::event(event);
        tesslane::RunMnemonic(*this, static_cast<QShortcutEvent*>(event)->key());
        return true;
    }
    // A check box's mark is its item's to move.
    void nextCheckState() override {}
};

class TItemGroup final : public QGroupBox, public IMenuControl {
  public:
    explicit TItemGroup(QWidget* parent) : QGroupBox(parent) { setProperty(kMenuScope, true); }
    QKeySequence Mnemonic() const override { return QKeySequence::mnemonic(title()); }
    // Into the submenu: its first command takes the focus.
    void RunMnemonic() override { focusNextChild(); }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return QGroupBox::event(event);
        tesslane::RunMnemonic(*this, static_cast<QShortcutEvent*>(event)->key());
        return true;
    }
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
void Follow(QGroupBox* group, QAction* item) {
    group->setObjectName(item->objectName());
    const auto update = [group, item] {
        group->setTitle(item->text());
        group->setEnabled(item->isEnabled());
        group->setVisible(item->isVisible());
    };
    update();
    QObject::connect(item, &QAction::changed, group, update);
}

}  // namespace

void AddMenuButtons(QMenu& menu, QVBoxLayout& layout, QWidget& scope) {
    scope.setProperty(kMenuScope, true);
    for (QAction* item : menu.actions()) {
        // Every control is owned by the window that holds the scope.
        if (item->isSeparator()) {
            auto* line = new QFrame(&scope);
            line->setObjectName(item->objectName());
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            layout.addWidget(line);
        } else if (QMenu* submenu = item->menu()) {
            auto* group = new TItemGroup(&scope);
            auto* inner = new QVBoxLayout(group);
            AddMenuButtons(*submenu, *inner, *group);
            Follow(group, item);
            layout.addWidget(group);
        } else if (item->isCheckable()) {
            auto* box = new TItemButton<QCheckBox>(&scope);
            Follow(box, item, item == menu.defaultAction());
            layout.addWidget(box);
        } else {
            auto* button = new TItemButton<QPushButton>(&scope);
            button->setAutoDefault(false);
            Follow(button, item, item == menu.defaultAction());
            layout.addWidget(button);
        }
    }
}

}  // namespace tesslane
