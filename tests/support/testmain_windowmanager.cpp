// main() of the test programs that run under a window manager (tests/support/windowmanager.h):
// Xvfb and openbox for the life of the run, then the tests in a QApplication on that display.
#include "tests/support/windowmanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace testing_support {
namespace {

bool g_under = false;
QString g_skipReason;

// Waits (30 s at most) until xprop shows the root property holding the text.
bool rootPropertyHolds(const QString &property, const QByteArray &text)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        QProcess xprop;
        xprop.start(u"xprop"_s, {u"-root"_s, property});
        xprop.waitForFinished(5000);
        if (xprop.readAllStandardOutput().contains(text))
            return true;
        QThread::msleep(50);
    }
    return false;
}

class WindowManagerDisplay final
{
public:
    bool start(const WindowManagerSetup &setup)
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        const QString openbox = QStandardPaths::findExecutable(u"openbox"_s);
        if (xvfb.isEmpty() || openbox.isEmpty() || !m_folder.isValid()) {
            g_skipReason = u"needs Xvfb and openbox (scripts/setup installs both)"_s;
            return false;
        }
        QStringList managerArguments {u"--sm-disable"_s};
        if (!setup.config.isEmpty()) {
            const QString config = m_folder.filePath(u"rc.xml"_s);
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly) || file.write(setup.config) < 0)
                return false;
            managerArguments << u"--config-file"_s << config;
        }
        // The server picks a free display and writes its number to standard output.
        m_server.start(xvfb,
                       {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1200x24"_s,
                        u"-nolisten"_s, u"tcp"_s});
        if (!m_server.waitForStarted(10000) || !m_server.waitForReadyRead(20000)) {
            g_skipReason = u"Xvfb did not start"_s;
            return false;
        }
        qputenv("DISPLAY", ':' + m_server.readLine().trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start(openbox, managerArguments);
        if (!m_manager.waitForStarted(10000)) {
            g_skipReason = u"openbox did not start"_s;
            return false;
        }
        // The manager is in charge once the root names its check window (and announces the
        // work area its margins leave).
        const bool managed = rootPropertyHolds(u"_NET_SUPPORTING_WM_CHECK"_s, "window id")
            && (setup.expectedWorkArea.isEmpty()
                || rootPropertyHolds(u"_NET_WORKAREA"_s, "= " + setup.expectedWorkArea));
        if (!managed)
            g_skipReason = u"openbox did not take over the display"_s;
        return managed;
    }
    ~WindowManagerDisplay()
    {
        for (QProcess *process : {&m_manager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_manager;
};

} // namespace

bool underWindowManager()
{
    return g_under;
}

QString windowManagerSkipReason()
{
    return g_skipReason;
}

} // namespace testing_support

int main(int argc, char **argv)
{
    // The display comes first: the application connects to it. Listing the tests needs none.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    auto display = std::make_unique<testing_support::WindowManagerDisplay>();
    testing_support::g_under = !listing && display->start(testing_support::windowManagerSetup());
    if (!testing_support::g_under)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    display.reset();
    return result;
}
