#include "platform/ui/TitleBarHints.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/ui/WindowFront.h"

namespace tesslane {

namespace {

// The Motif window-manager hints: which functions the manager offers and which decorations it
// draws. Most window managers honour them, some only in part.
enum : std::uint32_t {
    kHintsFunctions = 1u << 0,
    kHintsDecorations = 1u << 1,
    kFuncMove = 1u << 2,
    kFuncMinimize = 1u << 3,
    kFuncMaximize = 1u << 4,
    kFuncClose = 1u << 5,
    kDecorBorder = 1u << 1,
    kDecorTitle = 1u << 3,
    kDecorMenu = 1u << 4,
    kDecorMinimize = 1u << 5,
    kDecorMaximize = 1u << 6,
};

// The first word says which of the others count, so the two trailing zeros are ignored. A window
// with only the close button hint gives {3, 36, 10, 0, 0}: move 4 plus close 32, and border 2 plus
// title 8.
std::array<std::uint32_t, 5> MotifHints(Qt::WindowFlags flags) {
    std::uint32_t functions = kFuncMove;
    std::uint32_t decorations = kDecorBorder | kDecorTitle;
    if (flags.testFlag(Qt::WindowCloseButtonHint)) functions |= kFuncClose;
    if (flags.testFlag(Qt::WindowSystemMenuHint)) decorations |= kDecorMenu;
    if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
        functions |= kFuncMinimize;
        decorations |= kDecorMinimize;
    }
    if (flags.testFlag(Qt::WindowMaximizeButtonHint)) {
        functions |= kFuncMaximize;
        decorations |= kDecorMaximize;
    }
    return {kHintsFunctions | kHintsDecorations, functions, decorations, 0, 0};
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // The reply is allocated with malloc and belongs to the caller, hence free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void WriteHints(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    const auto values = MotifHints(window.windowFlags());
    // The Motif convention uses the same atom for the property's name and its type, with 32-bit
    // items.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), hints, hints, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    // xcb only queues the request; the flush sends it now instead of with some later traffic.
    xcb_flush(connection);
}

class TTitleBarKeeper final : public QObject {
  public:
    explicit TTitleBarKeeper(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown, before it is mapped: the manager reads the hints when it takes the window on.
        if (watched == &window_ && event->type() == QEvent::Show) WriteHints(window_);
        // Some managers offer minimise on every window. One without that button is given back
        // at once, once the manager has finished minimising it.
        if (watched == &window_ && event->type() == QEvent::WindowStateChange &&
            window_.isMinimized() && !window_.windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
            QMetaObject::invokeMethod(
                this, [this] { GiveBack(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

  private:
    void GiveBack() {
        if (window_.isVisible() && window_.isMinimized()) ShowInFront(window_);
    }

    QWidget& window_;
};

}  // namespace

void KeepTitleBarToFlags(QWidget& window) {
    new TTitleBarKeeper(window);  // owned by the window
}

}  // namespace tesslane
