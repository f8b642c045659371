#pragma once

// The patcher's test switches. They exist only in test builds (CMake option KORVATH_TEST_HOOKS,
// testhooks.cpp); an installed program is built with testhooks_off.cpp and always shows its
// boxes.

#include "patcher/patchstate.h"

#include <optional>
#include <string>

namespace patcher::testhooks {

// Called for every message box before it is shown. $KORVATH_PATCHER_MSGBOX_RECORD names a file
// that gets one line "caption<TAB>text" per box. Under $KORVATH_PATCHER_ANSWERS (a comma list of
// "ok" and "cancel") the box is not shown: a question takes the next answer (Cancel when the list
// is used up), a plain message is acknowledged. Nothing: show the box.
std::optional<Answer> answerMessageBox(const std::string &caption, const std::string &text,
                                       bool question);

} // namespace patcher::testhooks
