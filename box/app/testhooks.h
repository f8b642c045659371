#pragma once

// The box's test switches. They exist only in test builds (CMake option KORVATH_TEST_HOOKS,
// testhooks.cpp); an installed program is built with testhooks_off.cpp, where they do nothing.

namespace app {

class CommandLine;

// With $KORVATH_DUMP_COMMANDLINE naming a file, writes the parsed switches there as
// "name<TAB>value" lines (UTF-8; backslash, tab, CR and LF escaped as \\, \t, \r, \n), so a test
// can see what a process read from its command line.
void dumpCommandLine(const CommandLine &commandLine);

// With $KORVATH_TEST_NOTICE_TICK_MS set, the notice pop-up's countdown ticks that often instead
// of once a second, so a test sees the pop-up close itself without waiting 16 s.
void applyTestSwitches();

} // namespace app
