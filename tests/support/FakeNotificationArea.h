#pragma once

#include "platform/NotificationArea.h"

namespace tesslane::test {

// A desktop's notification areas as the test sets them; by default an XEmbed tray, as on the
// desktops the program was first made for.
class TFakeNotificationArea final : public INotificationArea {
  public:
    bool XEmbedTray() const override { return xembedTray; }
    bool ItemHost() const override { return itemHost; }
    // A host whose registration the bus has not told of yet is there when asked.
    bool ItemHostNow() override {
        ++hostQuestions;
        if (hostWhenAsked) itemHost = true;
        return itemHost;
    }

    // The desktop changes: a tray or host starts or ends.
    void Set(bool tray, bool host) {
        xembedTray = tray;
        itemHost = host;
        emit Changed();
    }

    bool xembedTray = true;
    bool itemHost = false;
    bool hostWhenAsked = false;
    int hostQuestions = 0;
};

}  // namespace tesslane::test
