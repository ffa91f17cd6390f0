#include "shell/ui/TrayHost.h"

#include "platform/ui/TrayIcon.h"
#include "shell/ui/TrayFallback.h"
#include "shell/ui/TrayMenus.h"

namespace tesslane {

TTrayHost::TTrayHost(INotificationArea* area, const TTrayMenus& menus, TIcons icons)
    : area_(area), menus_(menus), icons_(icons) {
    noAreaTimer_.setSingleShot(true);
    noAreaTimer_.setInterval(kNoAreaWait);
    connect(&noAreaTimer_, &QTimer::timeout, this, &TTrayHost::ShowFallback);
    connect(icons_.newMail, &TTrayIcon::Changed, this, &TTrayHost::FollowNewMail);
    if (area_ != nullptr) connect(area_, &INotificationArea::Changed, this, &TTrayHost::Follow);
    Follow();
    if (hosting_ == TTrayProtocol::None) noAreaTimer_.start();
}

TTrayHost::~TTrayHost() = default;

void TTrayHost::SetNoAreaWait(std::chrono::milliseconds wait) {
    const bool waiting = noAreaTimer_.isActive();
    noAreaTimer_.setInterval(wait);
    if (waiting) noAreaTimer_.start();
}

void TTrayHost::Follow() {
    TTrayProtocol usable = area_ != nullptr
                               ? UsableTrayProtocol(area_->XEmbedTray(), area_->ItemHost(), chosen_)
                               : TTrayProtocol::XEmbed;
    // The first icon fixes the toolkit's protocol, by what the bus says at that moment; a
    // host that started with the tray may not have been heard of yet.
    if (usable == TTrayProtocol::XEmbed && chosen_ == TTrayProtocol::None && area_ != nullptr &&
        area_->ItemHostNow())
        usable = TTrayProtocol::StatusNotifierItem;
    if (usable == hosting_) return;
    hosting_ = usable;
    if (usable != TTrayProtocol::None) {
        if (chosen_ == TTrayProtocol::None) chosen_ = usable;
        noAreaTimer_.stop();
        if (fallback_) fallback_->hide();
    } else if (!(fallback_ && fallback_->isVisible())) {
        noAreaTimer_.start();
    }
    for (TTrayIcon* icon : {icons_.main, icons_.newMail, icons_.programs}) icon->SetHosting(usable);
}

void TTrayHost::ShowFallback() {
    if (!fallback_) {
        fallback_ = std::make_unique<TTrayFallback>(*menus_.PopupMenu1, *menus_.MailPopupMenu,
                                                    *menus_.Exit1);
    }
    FollowNewMail();
    fallback_->show();
}

void TTrayHost::FollowNewMail() {
    if (fallback_) fallback_->SetNewMail(icons_.newMail->Active(), icons_.newMail->ToolTip());
}

}  // namespace tesslane
