#include "platform/x11/windows.h"

#include "platform/x11/connection_p.h"

#include "platform/log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace platform::x11 {
namespace {

// The longest property read, in 32-bit units: titles, class names and window lists are shorter.
constexpr std::uint32_t kPropertyLongs = 4096;
// The source of our requests to the window manager (_NET_ACTIVE_WINDOW, _NET_RESTACK_WINDOW,
// _NET_WM_STATE): a tool acting for the user, which window managers let through their
// focus-stealing prevention.
constexpr std::uint32_t kSourceUserTool = 2;
// _NET_WM_STATE's actions.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

enum class Platform { Offscreen, NoDisplay, Display };

// Whether this process may talk to the X server: not on Qt's offscreen platform, and only with a
// display to talk to.
Platform currentPlatform()
{
    // The platform of a running GUI application decides; else the one Qt would be asked for.
    QString platform;
    if (const QCoreApplication *app = QCoreApplication::instance())
        platform = app->property("platformName").toString();
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(u"offscreen"_s) || platform.startsWith(u"minimal"_s))
        return Platform::Offscreen;
    return qEnvironmentVariableIsEmpty("DISPLAY") ? Platform::NoDisplay : Platform::Display;
}

// The connection of a thread to the display it was made for. A re-stack asks many times in a row,
// and a connection of its own per request would cost more than the requests; a thread keeps one
// and makes a new one when the display changes or the old one broke.
struct ThreadConnection
{
    ThreadConnection() = default;
    ThreadConnection(const ThreadConnection &) = delete;
    ThreadConnection &operator=(const ThreadConnection &) = delete;
    ~ThreadConnection() { reset(); }

    void reset()
    {
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
        root = 0;
        atoms.clear();
    }

    QByteArray display;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    std::map<std::string, xcb_atom_t> atoms; // interned once per connection
};

ThreadConnection &threadConnection()
{
    thread_local ThreadConnection connection;
    return connection;
}

// The X server for one request of ours, on this thread's connection; events of the hall arrive on
// its own thread, so nothing is shared between threads.
class Display final
{
public:
    Display()
    {
        if (currentPlatform() != Platform::Display)
            return;
        ThreadConnection &cached = threadConnection();
        const QByteArray name = qgetenv("DISPLAY");
        if (cached.connection
            && (cached.display != name || xcb_connection_has_error(cached.connection)))
            cached.reset();
        if (!cached.connection) {
            std::uint32_t root = 0;
            xcb_connection_t *connection = detail::connectToScreen(name.constData(), &root);
            if (!connection)
                return;
            cached.connection = connection;
            cached.root = root;
            cached.display = name;
        }
        m_cached = &cached;
        m_connection = cached.connection;
        m_root = cached.root;
    }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    explicit operator bool() const { return m_connection != nullptr; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name) const
    {
        const auto known = m_cached->atoms.find(name);
        if (known != m_cached->atoms.end())
            return known->second;
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        if (!reply)
            return XCB_ATOM_NONE;
        m_cached->atoms.emplace(name, reply->atom);
        return reply->atom;
    }

    // The value of a property; *type gets its type. Empty when the window does not have it.
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t *type = nullptr) const
    {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_ATOM_ANY, 0, kPropertyLongs),
            nullptr));
        if (!reply || reply->format == 0)
            return {};
        if (type)
            *type = reply->type;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    std::vector<xcb_window_t> windowList(xcb_window_t window, xcb_atom_t name) const
    {
        xcb_atom_t type = XCB_ATOM_NONE;
        const QByteArray value = property(window, name, &type);
        std::vector<xcb_window_t> windows(type == XCB_ATOM_WINDOW ? value.size() / 4 : 0);
        if (!windows.empty())
            std::memcpy(windows.data(), value.constData(), windows.size() * 4);
        return windows;
    }

    // The children of window, the topmost first.
    std::vector<xcb_window_t> children(xcb_window_t window) const
    {
        const Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!reply)
            return {};
        const xcb_window_t *first = xcb_query_tree_children(reply.get());
        std::vector<xcb_window_t> windows(first,
                                          first + xcb_query_tree_children_length(reply.get()));
        std::reverse(windows.begin(), windows.end()); // the server lists them bottom first
        return windows;
    }

    // An EWMH window manager names a check window that names itself.
    bool hasWindowManager() const
    {
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const std::vector<xcb_window_t> named = windowList(m_root, check);
        return named.size() == 1 && windowList(named.front(), check) == named;
    }

    // The programs' top-level windows, the topmost first.
    std::vector<xcb_window_t> clientWindows() const
    {
        if (hasWindowManager()) {
            std::vector<xcb_window_t> stacked
                = windowList(m_root, atom("_NET_CLIENT_LIST_STACKING"));
            if (!stacked.empty()) {
                std::reverse(stacked.begin(), stacked.end());
                return stacked;
            }
        }
        std::vector<xcb_window_t> clients;
        for (const xcb_window_t top : children(m_root)) {
            if (!property(top, XCB_ATOM_WM_CLASS).isEmpty()) {
                clients.push_back(top);
                continue;
            }
            // A window manager that frames its clients keeps them one level down.
            for (const xcb_window_t inner : children(top)) {
                if (!property(inner, XCB_ATOM_WM_CLASS).isEmpty()) {
                    clients.push_back(inner);
                    break;
                }
            }
        }
        return clients;
    }

    QString title(xcb_window_t window) const
    {
        const QByteArray name = property(window, atom("_NET_WM_NAME"));
        if (!name.isEmpty())
            return QString::fromUtf8(name);
        xcb_atom_t type = XCB_ATOM_NONE;
        const QByteArray plain = property(window, XCB_ATOM_WM_NAME, &type);
        return type == atom("UTF8_STRING") ? QString::fromUtf8(plain) : QString::fromLatin1(plain);
    }

    // WM_CLASS is "instance\0class\0".
    QString windowClass(xcb_window_t window) const
    {
        const QList<QByteArray> parts = property(window, XCB_ATOM_WM_CLASS).split('\0');
        return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
    }

    bool exists(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes)
            qCDebug(lcPlatform) << "no window" << window;
        return attributes != nullptr;
    }

    bool mapped(xcb_window_t window) const
    {
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    }

    // A request to the window manager about window, sent to the root as it expects.
    bool askWindowManager(xcb_window_t window, const char *message,
                          const std::array<std::uint32_t, 5> &data) const
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(message);
        std::copy(data.begin(), data.end(), event.data.data32);
        return succeeded(xcb_send_event_checked(m_connection, 0, m_root,
                                                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT
                                                    | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                                reinterpret_cast<const char *>(&event)));
    }

    bool succeeded(xcb_void_cookie_t cookie) const
    {
        const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error)
            qCDebug(lcPlatform) << "X request refused, error" << error->error_code;
        return !error;
    }

private:
    ThreadConnection *m_cached = nullptr;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace

bool offscreen()
{
    return currentPlatform() == Platform::Offscreen;
}

std::vector<TopLevelWindow> topLevelWindows(const QString &windowClass)
{
    const Display display;
    if (!display)
        return {};
    std::vector<TopLevelWindow> windows;
    for (const xcb_window_t window : display.clientWindows()) {
        if (windowClass.isEmpty() || display.windowClass(window) == windowClass)
            windows.push_back({window, display.title(window)});
    }
    return windows;
}

WindowId findTopLevelWindow(const QString &titlePart, const QString &windowClass)
{
    for (const TopLevelWindow &window : topLevelWindows(windowClass)) {
        if (window.title.contains(titlePart))
            return window.id;
    }
    return 0;
}

bool raiseAndActivate(WindowId window)
{
    const Display display;
    if (!display || window == 0)
        return false;
    xcb_connection_t *c = display.connection();
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attributes) {
        qCDebug(lcPlatform) << "no window" << window;
        return false;
    }
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    bool done = display.succeeded(
        xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_STACK_MODE, above));
    // The server gives the focus only to a window on screen.
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (viewable) {
        done = display.succeeded(
                   xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME))
            && done;
    }
    if (!display.hasWindowManager())
        return done && viewable;
    // The window manager activates it: raises its frame, restores it when minimised, focuses it.
    return display.askWindowManager(window, "_NET_ACTIVE_WINDOW",
                                    {kSourceUserTool, XCB_CURRENT_TIME, 0, 0, 0});
}

std::vector<WindowId> stackingOrder()
{
    const Display display;
    if (!display)
        return {};
    std::vector<WindowId> windows;
    for (const xcb_window_t window : display.clientWindows()) {
        if (display.mapped(window))
            windows.push_back(window);
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
}

namespace {

bool restack(WindowId window, WindowId sibling, std::uint32_t mode)
{
    if (offscreen())
        return true;
    const Display display;
    if (!display || window == 0 || sibling == 0 || window == sibling)
        return false;
    if (display.hasWindowManager()) {
        // The window manager stacks frames, not our windows, and would undo a restack of its own
        // children behind its back.
        if (!display.exists(window) || !display.exists(sibling))
            return false;
        return display.askWindowManager(window, "_NET_RESTACK_WINDOW",
                                        {kSourceUserTool, sibling, mode, 0, 0});
    }
    const std::uint32_t values[] = {sibling, mode};
    return display.succeeded(xcb_configure_window_checked(
        display.connection(), window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
        values));
}

} // namespace

bool placeAbove(WindowId window, WindowId sibling)
{
    return restack(window, sibling, XCB_STACK_MODE_ABOVE);
}

bool placeBelow(WindowId window, WindowId sibling)
{
    return restack(window, sibling, XCB_STACK_MODE_BELOW);
}

bool stackBelow(const std::vector<WindowId> &windows, WindowId topmost)
{
    if (offscreen())
        return true;
    const Display display;
    if (!display || topmost == 0)
        return false;
    xcb_connection_t *c = display.connection();
    bool done = true;
    if (display.hasWindowManager()) {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (*it != 0 && *it != topmost)
                done = display.askWindowManager(
                           *it, "_NET_RESTACK_WINDOW",
                           {kSourceUserTool, XCB_NONE, XCB_STACK_MODE_ABOVE, 0, 0})
                    && done;
        }
        return done;
    }
    // One round trip for the whole chain: the requests go out unchecked, then one is checked.
    WindowId above = topmost;
    std::vector<xcb_void_cookie_t> cookies;
    for (const WindowId window : windows) {
        if (window == 0 || window == above)
            continue;
        const std::uint32_t values[] = {above, XCB_STACK_MODE_BELOW};
        cookies.push_back(xcb_configure_window_checked(
            c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
        above = window;
    }
    for (const xcb_void_cookie_t cookie : cookies)
        done = display.succeeded(cookie) && done;
    return done;
}

bool setTopmost(WindowId window, bool on)
{
    if (offscreen())
        return true;
    const Display display;
    if (!display || window == 0 || !display.exists(window))
        return false;
    if (display.hasWindowManager()) {
        return display.askWindowManager(window, "_NET_WM_STATE",
                                        {on ? kStateAdd : kStateRemove,
                                         display.atom("_NET_WM_STATE_ABOVE"), 0, kSourceUserTool,
                                         0});
    }
    if (!on)
        return true; // nothing keeps it up, so nothing to let go
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    return display.succeeded(xcb_configure_window_checked(display.connection(), window,
                                                          XCB_CONFIG_WINDOW_STACK_MODE, above));
}

} // namespace platform::x11
