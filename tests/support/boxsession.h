#pragma once

// A whole box under test: the publisher stand-in, a sandbox, the real Korvath main process and
// the page processes it starts, seen through the message bus and the X server.

#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include "platform/msg/msg.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace testing_support {

// What the X server says of a window: whether it is viewable, and its rectangle on the root
// (device pixels). display: the X display to ask; this process's when empty.
struct XWindowState
{
    bool viewable = false;
    QRect rect;
};
std::optional<XWindowState> xWindowState(std::uint64_t xid, const QString &display = {});
// A box window's rectangle on this process's display while it is viewable; nothing otherwise.
std::optional<QRect> viewableRect(platform::Hwnd hwnd);
bool viewable(platform::Hwnd hwnd);
// Runs xdotool (keys and pointer on this process's display); its exit code.
int xdotool(const QStringList &arguments);

// Runs the Qt event loop until done() holds or ms pass; false when it did not hold.
bool waitUntil(const std::function<bool()> &done, int ms = 20000);

// The value of a switch ("--TABID=") on a process's command line; empty when it has none.
QString switchOf(qint64 pid, const QString &name);

class BoxSession final
{
public:
    // program: the Korvath executable.
    explicit BoxSession(const QString &program);
    // With a stand-in started with these switches (e.g. "--demo").
    BoxSession(const QString &program, const QStringList &standinArguments);
    ~BoxSession();
    BoxSession(const BoxSession &) = delete;
    BoxSession &operator=(const BoxSession &) = delete;

    Sandbox &sandbox() { return m_sandbox; }
    PublisherStandin &standin() { return m_standin; }
    bool ready() const
    {
        return m_sandbox.isValid() && m_standin.isRunning() && !m_hosts.isEmpty();
    }

    // Starts the main process with these arguments.
    bool start(const QStringList &arguments = {});
    // A variable of the main process's environment (its page processes inherit it); set before
    // start. DISPLAY also sends the session's own questions to the X server to that display.
    void setEnvironment(const QString &name, const QString &value);
    // The main process writes its log (standard error) to this file instead of the test's
    // output, so a test can wait for what it logs; set before start.
    void setLogFile(const QString &path) { m_logFile = path; }
    qint64 pid() const { return m_box.processId(); }
    QProcess &process() { return m_box; }

    // The main window (the main process's top-level window titled title); 0 when none came.
    platform::Hwnd waitMainWindow(const QString &title, int ms = 30000);
    // The top-level window titled title of any process; 0 when none came.
    static platform::Hwnd waitWindowOf(qint64 pid, const QString &title, int ms = 30000);

    // The box's program folder as an installation has it, in the sandbox: Patcher (the program at
    // patcher) beside the box's Chromium library when the build has one. Empty when it could not
    // be made. Tests point KORVATH_PROGRAM_DIR at it.
    QString makeProgramFolder(const QString &patcher);

    // A top-level window of the main process other than the main window (titled mainTitle) and
    // the stacking anchor, shown, for which accept holds; 0 when none came.
    platform::Hwnd waitOtherWindow(platform::Hwnd main, const QString &mainTitle,
                                   const std::function<bool(platform::Hwnd)> &accept,
                                   int ms = 20000);

    // Starts one more main process in the same sandbox (a second box on the same bus); it is
    // ended with the session.
    QProcess *startAnother(const QStringList &arguments = {});

    struct Page
    {
        qint64 pid = 0;
        int tabId = -1;
        platform::Hwnd hwnd = 0;
    };
    // The page windows on the bus: the top-level windows of the other box processes, with the tab
    // id of their process's command line.
    std::vector<Page> pages() const;
    std::optional<Page> pageOfTab(int tabId) const;
    // Waits for the page window of a tab (ms) and for the X server to show it.
    std::optional<Page> waitPageShown(int tabId, int ms = 60000);

    // Closes the main window as the user would and waits for the process to end; its exit code,
    // or -1 when it did not end.
    int close(int ms = 30000);

private:
    Sandbox m_sandbox;
    PublisherStandin m_standin;
    QString m_program;
    QString m_hosts;
    QString m_logFile;
    QString m_display;
    QProcessEnvironment m_environment;
    QProcess m_box;
    std::vector<std::unique_ptr<QProcess>> m_others;
    platform::Hwnd m_main = 0;
};

} // namespace testing_support
