// An installed program has no test switches: it runs on the steady clock.

#include "patcher/clockswitch.h"

namespace patcher {

std::unique_ptr<PatchClock> programClock()
{
    return std::make_unique<SteadyClock>();
}

} // namespace patcher
