#pragma once

#include "platform/Sound.h"

#include <memory>

struct ca_context;  // libcanberra's context, declared in <canberra.h>

namespace tesslane {

// The desktop's sounds: the beep through Qt, sound files through libcanberra, which plays them
// on its own threads, so PlayFileAsync returns at once. Without a sound server or device, and
// under the offscreen platform, both simply do nothing.
class TDesktopSound final : public ISound {
  public:
    TDesktopSound();
    ~TDesktopSound() override;
    TDesktopSound(const TDesktopSound&) = delete;
    TDesktopSound& operator=(const TDesktopSound&) = delete;

    void Beep() override;
    void PlayFileAsync(const QByteArray& path) override;

  private:
    struct TContextDeleter {
        void operator()(ca_context* context) const noexcept;
    };

    // The context, created on first use; nullptr when it cannot be had.
    ca_context* Context();

    std::unique_ptr<ca_context, TContextDeleter> context_;
    bool contextTried_ = false;
};

}  // namespace tesslane
