// The entry of libPatcher.so that the Patcher program calls. The hall exports live in
// hallexports.cpp; the linker's version script keeps these eight names and hides the rest.

#include "patcher/patcherapp.h"

extern "C" __attribute__((visibility("default"))) int PatcherMain(int argc, char **argv)
{
    patcher::CReusingBrowserApp app;
    return app.InitInstance(argc, argv);
}
