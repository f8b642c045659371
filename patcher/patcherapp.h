#pragma once

// The patcher's application object: sets up Qt and runs the main dialog.

namespace patcher {

class CReusingBrowserApp final
{
public:
    // Runs the program on this process's command line; returns the exit code.
    int InitInstance(int argc, char **argv);
};

} // namespace patcher
