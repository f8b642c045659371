// The entry of libPatcher.so that the Patcher program calls. The hall exports live in
// hallexports.cpp; the linker's version script keeps these eight names and hides the rest.

#include "patcher/patcherapp.h"

#include "platform/logfile.h"
#include "platform/programstart.h"
#include "platform/sysinfo.h"

extern "C" __attribute__((visibility("default"))) int PatcherMain(int argc, char **argv)
{
    const QByteArray version = platform::sysinfo::boxVersion().toUtf8();
    if (platform::programstart::handleInfoSwitches(
            argc, argv,
            {"Patcher", version.constData(),
             "downloads, extracts and starts a client edition of the publisher's games",
             "  [ARGUMENTS]   handed to the patch page (the box starts the patcher with them)"}))
        return 0;
    platform::programstart::preferX11("Patcher");
    platform::logfile::install(QStringLiteral("patcher"));
    patcher::CReusingBrowserApp app;
    return app.InitInstance(argc, argv);
}
