#pragma once

// The patcher's message boxes. Test builds can answer and record them (patcher/testhooks.h).

#include "patcher/patchstate.h"

#include <string>

class QWidget;

namespace patcher {

enum class MessageButtons { Ok, OkCancel };

// UI thread only.
Answer showMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                      MessageButtons buttons);

} // namespace patcher
