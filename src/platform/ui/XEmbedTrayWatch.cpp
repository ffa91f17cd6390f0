#include "platform/ui/XEmbedTrayWatch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace tesslane {

namespace {

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

// The screen the program's windows go to: the one the display name gives, as the toolkit and
// the trays take it.
int ScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    const int parsed = xcb_parse_display(display.constData(), &host, &number, &screen);
    std::free(host);
    return parsed != 0 ? screen : 0;
}

xcb_screen_t* Screen(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem > 0; --number, xcb_screen_next(&it)) {
        if (number == 0) return it.data;
    }
    return nullptr;
}

}  // namespace

TXEmbedTrayWatch::TXEmbedTrayWatch(QObject* parent) : QObject(parent) {
    // Only the toolkit's X11 platform docks icons in an X11 tray; under Wayland an X server
    // (XWayland) and its tray may exist, but the program's icons cannot go there.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const int number = ScreenNumber();
    xcb_screen_t* screen = Screen(connection, number);
    if (xfixes == nullptr || xfixes->present == 0 || screen == nullptr) return;

    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(number);
    const TReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()),
                            name.constData()),
            nullptr),
        &std::free);
    if (!atom) return;
    selection_ = atom->atom;
    ownerEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);

    const TReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(
            connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr),
        &std::free);
    if (!version) return;
    xcb_xfixes_select_selection_input(connection, screen->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    QCoreApplication::instance()->installNativeEventFilter(this);
    watching_ = true;
    // Asked after the events were asked for, so no change falls between the two.
    const TReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection_),
                                      nullptr),
        &std::free);
    present_ = owner && owner->owner != XCB_NONE;
}

TXEmbedTrayWatch::~TXEmbedTrayWatch() {
    if (watching_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TXEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                         qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != ownerEvent_) return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection != selection_) return false;
    const bool present = notify->owner != XCB_NONE;
    if (present != present_) {
        present_ = present;
        emit Changed();
    }
    return false;  // the toolkit follows the tray too
}

}  // namespace tesslane
