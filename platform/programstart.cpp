/*
 * Runs the checks each program makes before Qt starts. handleInfoSwitches prints to standard
 * output when it finds a lone information switch. preferX11 may set QT_QPA_PLATFORM in this
 * process's environment, so it only has effect when called before the Qt application object reads
 * that variable.
 */
#include "platform/programstart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::programstart {

bool handleInfoSwitches(int argc, char **argv, const ProgramInfo &info)
{
    // Only a single argument can be an information switch; with none or several, the command line
    // is left to the program's own parsing.
    if (argc != 2)
        return false;
    const char *arg = argv[1];
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s %s\n", info.name, info.version);
        return true;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        std::printf("%s %s: %s\n\nUsage: %s [switches]\n%s\n  --help      show this help\n"
                    "  --version   show the version\n\nLogs: $XDG_STATE_HOME/korvath/ "
                    "(default ~/.local/state/korvath/)\n",
                    info.name, info.version, info.summary, info.name, info.usage);
        return true;
    }
    return false;
}

bool preferX11(const char *programName)
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // A non-empty QT_QPA_PLATFORM is the user's own choice and is never overridden; an empty one
    // counts as unset.
    if (platform && *platform)
        return false;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const char *session = std::getenv("XDG_SESSION_TYPE");
    // Either sign is enough: a non-empty WAYLAND_DISPLAY, or a session type of exactly "wayland".
    const bool onWayland
        = (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0);
    if (!onWayland)
        return false;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::fprintf(stderr,
                 "%s: Wayland session: running through XWayland (Qt platform xcb), which window "
                 "stacking, the boss key and full-screen detection need; set QT_QPA_PLATFORM to "
                 "choose otherwise\n",
                 programName);
    return true;
}

} // namespace platform::programstart
