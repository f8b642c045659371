#pragma once

// The patcher's message boxes. Under the test switch $KORVATH_PATCHER_ANSWERS (a comma list of
// "ok" and "cancel") no box is shown: questions take the next answer (Cancel when the list is
// used up) and plain messages are acknowledged. $KORVATH_PATCHER_MSGBOX_RECORD names a file that
// gets one line "caption<TAB>text" per box, shown or answered.

#include "patcher/patchstate.h"

#include <string>

class QWidget;

namespace patcher {

enum class MessageButtons { Ok, OkCancel };

// UI thread only.
Answer showMessageBox(QWidget *owner, const std::string &text, const std::string &caption,
                      MessageButtons buttons);

} // namespace patcher
