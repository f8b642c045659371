#pragma once

// Delivery to the windows of this process, on the GUI thread. Internal to the message layer.

#include "platform/msg/bus.h"
#include "platform/msg/msg.h"

#include <QByteArray>

namespace platform::msg::detail {

// The handler's result, 0 when the target is not a window of this process.
LResult deliverLocal(Hwnd target, UINT msg, WParam w, LParam l);
// WM_COPYDATA with payload behind a copy-data record that lives for the call.
LResult deliverCopyData(Hwnd target, Hwnd sender, WParam id, const QByteArray &payload);
// A posted message; the broadcast handle reaches every top-level window.
void deliverPosted(Hwnd target, UINT msg, WParam w, LParam l);
// A window operation; its extra answer goes to *out.
LResult performOp(Hwnd target, WindowOp op, WParam w, const QByteArray &in, QByteArray *out);

} // namespace platform::msg::detail
