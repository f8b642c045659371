/*
 * Finds the window in front on the X server and describes it for the full-screen watch.
 * activeWindow picks it, from _NET_ACTIVE_WINDOW under an EWMH window manager or otherwise from
 * the keyboard focus or the pointer. foregroundWindow then adds its rectangle in root coordinates,
 * title, class, whether it covers the root and whether it is a desktop window. Each call opens its
 * own Connection and closes it on return. fullScreenWindowActive turns that description into a yes
 * or no.
 */
#include "platform/x11/foreground.h"

#include "platform/log.h"
#include "platform/x11/connection_p.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace platform::x11 {
namespace {

// The class of the desktop's own background window on the system the box came from; a window of
// that class is never a full-screen program.
constexpr char16_t kDesktopBackgroundClass[] = u"WorkerW";

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The window's rectangle in root coordinates; empty when it does not exist.
QRect rectOnRoot(const detail::Connection &x, xcb_window_t window)
{
    xcb_connection_t *c = x.get();
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return {};
    // The root's geometry is already in its own coordinates.
    if (window == x.root())
        return QRect(0, 0, geometry->width, geometry->height);
    // Geometry x and y are relative to the parent, a frame under many window managers, so the
    // origin is translated to the root instead.
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr));
    if (!origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The child of the root that holds window.
xcb_window_t topLevelOf(const detail::Connection &x, xcb_window_t window)
{
    // Climbs parents until the next step would be the root; a failed parent query gives 0, ends
    // the loop and returns 0.
    while (window != 0 && window != x.root()) {
        const xcb_window_t up = x.parent(window);
        if (up == x.root())
            return window;
        window = up;
    }
    return window;
}

// A window manager without EWMH frames its clients: the program's own window is one level down.
xcb_window_t clientOf(const detail::Connection &x, xcb_window_t topLevel)
{
    // The root, or a top-level that has WM_CLASS, is already the program's window.
    if (topLevel == x.root() || !x.property(topLevel, XCB_ATOM_WM_CLASS).isEmpty())
        return topLevel;
    // The first child with WM_CLASS, in the server's order, is taken as the client.
    for (const xcb_window_t inner : x.children(topLevel)) {
        if (!x.property(inner, XCB_ATOM_WM_CLASS).isEmpty())
            return inner;
    }
    return topLevel;
}

// The active window, or 0 when there is none.
xcb_window_t activeWindow(const detail::Connection &x)
{
    if (x.hasWindowManager()) {
        const std::vector<std::uint32_t> active
            = x.windowList(x.root(), x.atom("_NET_ACTIVE_WINDOW"));
        // A property that is missing or not of WINDOW type gives 0.
        return active.empty() ? 0 : active.front();
    }
    xcb_connection_t *c = x.get();
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_NONE)
        return 0;
    // Any focus other than None or PointerRoot is a real window; it is climbed to its top-level
    // and then to the client inside it.
    if (focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
        return clientOf(x, topLevelOf(x, focus->focus));
    // The focus follows the pointer: the window under it is in front.
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr));
    if (!pointer)
        return 0;
    // The pointer's child is the root child under it; over bare root there is none, so the root
    // itself is in front.
    return pointer->child == XCB_NONE ? x.root() : clientOf(x, pointer->child);
}

bool isDesktopWindow(const detail::Connection &x, xcb_window_t window)
{
    if (window == x.root())
        return true;
    std::uint32_t type = XCB_ATOM_NONE;
    const QByteArray types = x.property(window, x.atom("_NET_WM_WINDOW_TYPE"), &type);
    // The window type must be an ATOM list; a missing property leaves type as None.
    if (type != XCB_ATOM_ATOM)
        return false;
    const std::uint32_t desktop = x.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // Compares each complete 4-byte atom; leftover bytes are ignored.
    for (qsizetype i = 0; i + 4 <= types.size(); i += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, types.constData() + i, 4);
        if (atom == desktop)
            return true;
    }
    return false;
}

} // namespace

std::optional<ForegroundWindow> foregroundWindow()
{
    const detail::Connection x;
    if (!x)
        return std::nullopt;
    const xcb_window_t window = activeWindow(x);
    if (window == 0)
        return std::nullopt;
    ForegroundWindow foreground;
    foreground.id = window;
    foreground.rect = rectOnRoot(x, window);
    // A null rectangle is what rectOnRoot gives when a geometry or translate request fails.
    if (foreground.rect.isNull()) {
        qCDebug(lcPlatform) << "active window" << window << "is gone";
        return std::nullopt;
    }
    foreground.title = x.title(window);
    foreground.windowClass = x.windowClass(window);
    // A window that reaches beyond the root also counts, for example one at (-10,-10) sized
    // 2000x1100 on a 1920x1080 root.
    foreground.coversScreen = foreground.rect.contains(rectOnRoot(x, x.root()));
    foreground.isDesktop = isDesktopWindow(x, window);
    return foreground;
}

bool fullScreenWindowActive(const QString &playerTitle)
{
    if (playerTitle.isEmpty())
        return false;
    const std::optional<ForegroundWindow> foreground = foregroundWindow();
    // The title must equal playerTitle exactly, case included; a title that only contains it does
    // not match.
    return foreground && foreground->coversScreen && !foreground->isDesktop
        && foreground->windowClass != QStringView(kDesktopBackgroundClass)
        && foreground->title == playerTitle;
}

} // namespace platform::x11
