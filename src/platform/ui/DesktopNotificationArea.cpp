#include "platform/ui/DesktopNotificationArea.h"

#include "platform/ui/ItemHostWatch.h"
#include "platform/ui/XEmbedTrayWatch.h"

namespace tesslane {

namespace {

class TDesktopNotificationArea final : public INotificationArea {
  public:
    TDesktopNotificationArea() {
        connect(&tray_, &TXEmbedTrayWatch::Changed, this, &INotificationArea::Changed);
        connect(&host_, &TItemHostWatch::Changed, this, &INotificationArea::Changed);
    }

    bool XEmbedTray() const override { return tray_.Present(); }
    bool ItemHost() const override { return host_.Present(); }
    bool ItemHostNow() override { return host_.PresentNow(); }

  private:
    TXEmbedTrayWatch tray_;
    TItemHostWatch host_;
};

}  // namespace

std::unique_ptr<INotificationArea> WatchNotificationArea() {
    return std::make_unique<TDesktopNotificationArea>();
}

}  // namespace tesslane
