#pragma once

#include "platform/msg/messagewindow.h"

#include <memory>

namespace zorder {

// The anchor window "TopVlm": a 1 x 1 frameless tool window off screen that never takes the focus
// and has no taskbar entry; the first insertion point of every re-stack. GUI thread; shown.
// Apart from the stacking table because it is the one widget of the stacking service.
std::unique_ptr<platform::MessageWindow> makeAnchorWindow();

} // namespace zorder
