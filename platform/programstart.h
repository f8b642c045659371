#pragma once

// What both programs do first, before Qt starts: the Linux-style information switches and the
// choice of the X11 platform on a Wayland session.
namespace platform::programstart {

struct ProgramInfo
{
    const char *name;    // "Korvath"
    const char *version; // "1.0.0.0"
    const char *summary; // one line
    const char *usage;   // the switches a user may give, one per line
};

// "--help" (or "-h") and "--version" as the only argument print on standard output and answer
// true (the program then ends with 0). Any other command line, the programs' own Windows-style
// switches included, answers false and is left alone.
bool handleInfoSwitches(int argc, char **argv, const ProgramInfo &info);

// The stacking, hot-key and full-screen code speaks X11: on a Wayland session (WAYLAND_DISPLAY
// or XDG_SESSION_TYPE=wayland) without the user's own QT_QPA_PLATFORM, selects Qt's xcb
// platform (XWayland) and says so once on standard error. The setting is inherited by the
// program's child processes, which then say nothing. True when it selected xcb.
bool preferX11(const char *programName);

} // namespace platform::programstart
