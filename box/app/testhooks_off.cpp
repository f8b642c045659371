// An installed program has no test switches.

#include "box/app/testhooks.h"

namespace app {

void dumpCommandLine(const CommandLine &) { }

void applyTestSwitches() { }

} // namespace app
