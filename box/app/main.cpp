// Korvath: the game box. One executable for every process role; the command line picks the role.
#include "box/app/roles.h"
#include "box/core/appcontext.h"

#include "platform/logfile.h"
#include "platform/programstart.h"
#include "platform/sysinfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The usage text handed to handleInfoSwitches together with the program name, version and
// description.
constexpr const char *kUsage
    = "  (no switch)         open the game box\n"
      "  --OPENGAME          hand a game to the running box, or open it in a new one\n"
      "  --boxtype=NAME      logingame, smallgame, tiyanversion or pushversion\n"
      "  --lg=LANGUAGE       the interface language of this start\n"
      "The other switches are the box's own, between its processes.";

} // namespace

int main(int argc, char **argv)
{
    // Kept in a named QByteArray so the pointer from constData stays valid for the whole call
    // below.
    const QByteArray version = platform::sysinfo::boxVersion().toUtf8();
    // When handleInfoSwitches reports it has handled the command line, the process ends with 0
    // before any logging or application object is set up.
    if (platform::programstart::handleInfoSwitches(argc, argv,
                                                   {"Korvath", version.constData(),
                                                    "the game box of the publisher's online games",
                                                    kUsage}))
        return 0;
    // The raw argv, program path first, decoded in the local 8-bit encoding so the role can be
    // chosen before any application object exists.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const bool windows = app::roleShowsWindows(arguments);
    // Chromium refuses its sandbox to root; it must be off before any browser object exists.
    if (windows && platform::sysinfo::runningAsRoot()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("Korvath: running as root, the browser sandbox is turned off\n", stderr);
    }
    if (windows)
        platform::programstart::preferX11("Korvath");
    platform::logfile::install(u"korvath"_s);
    std::unique_ptr<QCoreApplication> application;
    // Roles that show windows need a widget application; the one-shots and the Chromium
    // sub-process run on a core application.
    if (windows)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    // The arguments are read back from the application object, which may have taken Qt's own
    // options out of argv.
    return app::runBox(app::AppContext::instance(), QCoreApplication::arguments());
}
