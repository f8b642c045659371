#pragma once

// A connection of our own to the X server, shared by the hot key and the foreground queries.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace platform::x11::detail {

// Whether this process may talk to the X server: not on Qt's offscreen or minimal platform, and
// only with a display to talk to.
bool onDisplayPlatform();

// Connects to display (nullptr: $DISPLAY) and finds the root window of its default screen; a
// connection the caller owns, or nullptr (logged) when there is no such display.
xcb_connection_t *connectToScreen(const char *display, std::uint32_t *root);

class Connection final
{
public:
    // Connects to the default screen; stays invalid without a display.
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    explicit operator bool() const { return m_connection != nullptr; }
    xcb_connection_t *get() const { return m_connection; }
    std::uint32_t root() const { return m_root; }

    std::uint32_t atom(const char *name) const;
    // The value of a property; *type gets its type. Empty when the window does not have it.
    QByteArray property(std::uint32_t window, std::uint32_t name,
                        std::uint32_t *type = nullptr) const;
    // A property holding windows (_NET_ACTIVE_WINDOW, _NET_SUPPORTING_WM_CHECK).
    std::vector<std::uint32_t> windowList(std::uint32_t window, std::uint32_t name) const;
    // An EWMH window manager names a check window that names itself.
    bool hasWindowManager() const;
    // The parent of window; 0 when the window does not exist or is the root.
    std::uint32_t parent(std::uint32_t window) const;
    std::vector<std::uint32_t> children(std::uint32_t window) const;
    // _NET_WM_NAME, else WM_NAME.
    QString title(std::uint32_t window) const;
    // The class part of WM_CLASS ("instance\0class\0").
    QString windowClass(std::uint32_t window) const;

private:
    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace platform::x11::detail
