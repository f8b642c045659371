// An installed program has no test switches: every box is shown.

#include "patcher/testhooks.h"

namespace patcher::testhooks {

std::optional<Answer> answerMessageBox(const std::string &, const std::string &, bool)
{
    return std::nullopt;
}

} // namespace patcher::testhooks
