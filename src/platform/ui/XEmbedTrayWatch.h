#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

namespace tesslane {

// Whether an X11 system tray runs on the program's screen: the tray selection has an owner.
// The X server reports each change of owner, so nothing is polled. Off X11 there is none.
class TXEmbedTrayWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit TXEmbedTrayWatch(QObject* parent = nullptr);
    ~TXEmbedTrayWatch() override;

    bool Present() const { return present_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  signals:
    void Changed();

  private:
    std::uint32_t selection_ = 0;
    std::uint8_t ownerEvent_ = 0;
    bool watching_ = false;
    bool present_ = false;
};

}  // namespace tesslane
