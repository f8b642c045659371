#pragma once

#include "platform/msg/msg.h"

#include <QRect>
#include <QString>

#include <cstdint>

namespace platform {

// Show codes of the window operations (the SW_ values).
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;
constexpr int kSwShowNoActivate = 4;
constexpr int kSwShow = 5;
constexpr int kSwMinimize = 6;
constexpr int kSwRestore = 9;

// Anything that registers with the message layer and so gets a handle. Lives on the GUI thread of
// its process; messages reach handleMessage there, whichever thread or process sent them.
//
// The window operations below act on a plain state kept here; a window that is also a widget
// overrides them to act on the widget.
class MessageWindow
{
public:
    // topLevel: the window receives broadcasts and is listed as a top-level window.
    explicit MessageWindow(bool topLevel = true);
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;

    // 0 when the layer could not register the window (more than 4095 windows in the process).
    Hwnd hwnd() const { return m_hwnd; }
    // The window of this process with that handle, or null (a window of another process, or
    // none). GUI thread only.
    static MessageWindow *local(Hwnd hwnd);
    bool isTopLevel() const { return m_topLevel; }

    virtual LResult handleMessage(UINT msg, WParam wParam, LParam lParam) = 0;

    virtual bool isWindowVisible() const { return m_visible; }
    virtual bool isWindowMinimized() const { return m_minimized; }
    virtual bool isWindowEnabled() const { return m_enabled; }
    virtual QRect windowRect() const { return m_rect; }
    virtual QString windowText() const { return m_text; }
    // Applies a show code; returns whether the window was visible before.
    virtual bool showWindow(int showCode);
    // Returns whether the window was disabled before.
    virtual bool enableWindow(bool enable);
    virtual bool setWindowText(const QString &text);
    // Ends the window: by default it only stops being reachable through its handle.
    virtual bool destroyWindow();
    // Gives the window the keyboard focus (activating it); by default only noted.
    virtual bool focusWindow();
    bool isWindowFocused() const { return m_focused; }
    // The X window that shows this window, for stacking; 0 while it has none (a window without a
    // widget, or a widget whose native window is not made yet).
    virtual std::uint64_t nativeWindowId() const { return 0; }

protected:
    // Takes the window off the handle table (a destroyed widget calls this early).
    void unregisterWindow();

private:
    Hwnd m_hwnd = 0;
    bool m_topLevel = true;
    bool m_visible = false;
    bool m_minimized = false;
    bool m_enabled = true;
    bool m_focused = false;
    QRect m_rect;
    QString m_text;
};

} // namespace platform
