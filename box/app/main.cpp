// Korvath: the game box. One executable for every process role; the command line picks the role.
#include "box/app/roles.h"
#include "box/core/appcontext.h"

#include "platform/sysinfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const bool windows = app::roleShowsWindows(arguments);
    // Chromium refuses its sandbox to root; it must be off before any browser object exists.
    if (windows && platform::sysinfo::runningAsRoot()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("Korvath: running as root, the browser sandbox is turned off\n", stderr);
    }
    std::unique_ptr<QCoreApplication> application;
    if (windows)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    return app::runBox(app::AppContext::instance(), QCoreApplication::arguments());
}
