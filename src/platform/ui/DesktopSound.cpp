#include "platform/ui/DesktopSound.h"

#include <canberra.h>

#include <QApplication>
#include <QGuiApplication>

namespace tesslane {

namespace {

// The offscreen platform stands for a machine with no screen and no speakers (tests, CI).
bool Silent() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

}  // namespace

void TDesktopSound::TContextDeleter::operator()(ca_context* context) const noexcept {
    ca_context_destroy(context);
}

TDesktopSound::TDesktopSound() = default;

TDesktopSound::~TDesktopSound() = default;

void TDesktopSound::Beep() {
    if (Silent()) return;
    QApplication::beep();
}

void TDesktopSound::PlayFileAsync(const QByteArray& path) {
    // A file that cannot be played gives silence: no event id is passed, so libcanberra never
    // falls back to a theme sound, and its errors are not reported.
    if (path.isEmpty() || path.contains('\0') || Silent()) return;
    ca_context* const context = Context();
    if (context == nullptr) return;
    ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path.constData(), nullptr);
}

ca_context* TDesktopSound::Context() {
    if (!contextTried_) {
        contextTried_ = true;
        ca_context* created = nullptr;
        if (ca_context_create(&created) == CA_SUCCESS) {
            context_.reset(created);
            ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Tesslane",
                                    CA_PROP_APPLICATION_ID, "tesslane", nullptr);
        }
    }
    return context_.get();
}

}  // namespace tesslane
