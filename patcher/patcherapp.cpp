/*
 * Starts the patcher process: it turns the browser sandbox off for root, keeps the command line,
 * sets up Qt and runs the main dialog until the event loop ends.
 */
#include "patcher/patcherapp.h"

#include "patcher/reusingbrowserdlg.h"
#include "platform/cmdline.h"
#include "platform/sysinfo.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

// The text after the program name, written back by the rules the box split it with.
std::string commandLineOf(int argc, char **argv)
{
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(platform::cmdline::quote(QString::fromLocal8Bit(argv[i])));
    return parts.join(u' ').toStdString();
}

} // namespace

int CReusingBrowserApp::InitInstance(int argc, char **argv)
{
    // An existing QTWEBENGINE_DISABLE_SANDBOX setting is left as it is.
    if (platform::sysinfo::runningAsRoot()
        && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("Patcher: running as root, the browser sandbox is off\n", stderr);
    }
    // Built before QApplication, which may take its own options out of argv.
    const std::string commandLine = commandLineOf(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Patcher"_s);
    // The dialog stays hidden until its page check, and requestExit ends the process itself.
    QApplication::setQuitOnLastWindowClosed(false);

    CReusingBrowserDlg dialog;
    // False when the command line has no "token"; the process then ends with 0.
    if (!dialog.OnInitDialog(commandLine))
        return 0;
    return app.exec();
}

} // namespace patcher
