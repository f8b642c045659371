#pragma once

#include <QThread>

#include <xcb/xcb.h>

namespace testing_support {

// Keeps one connection to the X server open for the rest of the test program. Xvfb starts afresh
// whenever its last client leaves, and refuses connections meanwhile; with one client staying,
// the connections the code under test opens are not caught by such a reset. False when no
// connection could be had.
inline bool holdDisplayOpen()
{
    static xcb_connection_t *kept = nullptr;
    for (int attempt = 0; !kept && attempt < 100; ++attempt) {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection)) {
            kept = connection;
            break;
        }
        xcb_disconnect(connection);
        QThread::msleep(50);
    }
    return kept != nullptr;
}

} // namespace testing_support
