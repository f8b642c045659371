#pragma once

// A test program that runs under a window manager brings its own X server with openbox on it, so
// no other test on a shared display sees a window manager come and go. Its main() is
// tests/support/testmain_windowmanager.cpp, which starts the display before the application
// connects; the tests skip with the reason when it could not start.

#include <QByteArray>
#include <QString>

namespace testing_support {

// The openbox configuration of the program's display (empty: openbox's defaults). Defined by the
// test program; with margins, the display is ready once the manager announces its work area as
// expectedWorkArea (the text xprop prints, e.g. "64, 0, 1536, 1160").
struct WindowManagerSetup
{
    QByteArray config;
    QByteArray expectedWorkArea;
};
WindowManagerSetup windowManagerSetup();

// True when the program runs under its window manager; otherwise why not.
bool underWindowManager();
QString windowManagerSkipReason();

} // namespace testing_support
