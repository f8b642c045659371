#pragma once

// The clock the Patcher program runs its watchdog and close guard on: the steady clock, or in a
// test build (CMake option KORVATH_TEST_HOOKS) under $KORVATH_PATCHER_CLOCK a clock the test
// moves. The variable names a file into which the test writes the seconds the clock shall read;
// the program moves its clock there, ticking once per second, and then writes the seconds it
// reads into the same name + ".now".

#include "patcher/patchclock.h"

#include <memory>

namespace patcher {

std::unique_ptr<PatchClock> programClock();

} // namespace patcher
