/*
 * Opens a connection of its own to the X server's default screen and answers blocking queries over
 * it: atoms, property values, window lists, tree parents and children, titles and classes.
 * onDisplayPlatform decides whether the Connection constructor tries connectToScreen at all;
 * without a display the object holds nullptr, which operator bool reports, so callers test it
 * before querying. Each query sends one request and waits for its reply, which a Reply frees. A
 * failed reply becomes an empty or zero result, not an error.
 */
#include "platform/x11/connection_p.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QList>
#include <QVariant>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace platform::x11::detail {
namespace {

// The longest property read, in 32-bit units: titles, class names and window lists are shorter.
constexpr std::uint32_t kPropertyLongs = 4096;

// XCB allocates every reply with malloc and leaves it to the caller, so Reply frees it with
// std::free.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

bool onDisplayPlatform()
{
    // The platform of a running GUI application decides; else the one Qt would be asked for.
    QString platform;
    if (const QCoreApplication *app = QCoreApplication::instance())
        platform = app->property("platformName").toString();
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // A prefix test, so a platform name that carries arguments after the name also counts.
    if (platform.startsWith(u"offscreen"_s) || platform.startsWith(u"minimal"_s))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

xcb_connection_t *connectToScreen(const char *display, std::uint32_t *root)
{
    int screen = 0;
    // xcb_connect returns a connection object even when it fails, so the error path still has to
    // disconnect it.
    xcb_connection_t *connection = xcb_connect(display, &screen);
    if (xcb_connection_has_error(connection)) {
        qCDebug(lcPlatform) << "no X display";
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen number that xcb_connect reported, for example one step for screen 1; the
    // loop stops early if the setup lists fewer screens.
    for (int i = 0; i < screen && it.rem > 0; ++i)
        xcb_screen_next(&it);
    // The reported screen is beyond the listed roots, so there is no root window to use.
    if (it.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    *root = it.data->root;
    return connection;
}

Connection::Connection()
{
    if (onDisplayPlatform())
        m_connection = connectToScreen(nullptr, &m_root);
}

Connection::~Connection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t Connection::atom(const char *name) const
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

QByteArray Connection::property(std::uint32_t window, std::uint32_t name, std::uint32_t *type) const
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, name, XCB_ATOM_ANY, 0, kPropertyLongs), nullptr));
    // A format of 0 means the window has no such property.
    if (!reply || reply->format == 0)
        return {};
    if (type)
        *type = reply->type;
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<std::uint32_t> Connection::windowList(std::uint32_t window, std::uint32_t name) const
{
    std::uint32_t type = XCB_ATOM_NONE;
    const QByteArray value = property(window, name, &type);
    // Only a WINDOW-typed value is used, 4 bytes per id; a 10-byte value gives 2 windows and the 2
    // leftover bytes are dropped.
    std::vector<std::uint32_t> windows(type == XCB_ATOM_WINDOW ? value.size() / 4 : 0);
    if (!windows.empty())
        std::memcpy(windows.data(), value.constData(), windows.size() * 4);
    return windows;
}

bool Connection::hasWindowManager() const
{
    const std::uint32_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> named = windowList(m_root, check);
    // The check window's own property must be that single id; a root property naming a window that
    // is gone, or one without the property, fails.
    return named.size() == 1 && windowList(named.front(), check) == named;
}

std::uint32_t Connection::parent(std::uint32_t window) const
{
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    // The query reply gives 0 as the root's parent; a failed query also gives 0.
    return reply ? reply->parent : 0;
}

std::vector<std::uint32_t> Connection::children(std::uint32_t window) const
{
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    if (!reply)
        return {};
    const xcb_window_t *first = xcb_query_tree_children(reply.get());
    // In the order the server lists them, bottom of the stack first.
    return std::vector<std::uint32_t>(first, first + xcb_query_tree_children_length(reply.get()));
}

QString Connection::title(std::uint32_t window) const
{
    const QByteArray name = property(window, atom("_NET_WM_NAME"));
    if (!name.isEmpty())
        return QString::fromUtf8(name);
    std::uint32_t type = XCB_ATOM_NONE;
    const QByteArray plain = property(window, XCB_ATOM_WM_NAME, &type);
    // WM_NAME typed UTF8_STRING is read as UTF-8; any other type is read as Latin-1.
    return type == atom("UTF8_STRING") ? QString::fromUtf8(plain) : QString::fromLatin1(plain);
}

QString Connection::windowClass(std::uint32_t window) const
{
    // "instance\0class\0" splits into "instance", "class" and an empty tail, so parts[1] is the
    // class.
    const QList<QByteArray> parts = property(window, XCB_ATOM_WM_CLASS).split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

} // namespace platform::x11::detail
