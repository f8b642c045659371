#pragma once

// The blocking client of the bus, for threads other than the GUI thread and for processes without
// an endpoint of their own. Each thread keeps one connection per peer process and reads only its
// own replies on it. Internal to the message layer.

#include "platform/msg/frame.h"

#include <QByteArray>

#include <cstdint>

namespace platform::msg::detail {

// Sends frame to the process of its target and waits for the reply with its sequence; the reply's
// result, 0 when the process cannot be reached or ends first.
LResult sendFromThread(const Frame &frame, QByteArray *replyPayload);
// Writes frame to process pid; false when it cannot be reached.
bool postFromThread(std::int64_t pid, const Frame &frame);

} // namespace platform::msg::detail
