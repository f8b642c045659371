#include "tests/support/boxsession.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

using namespace Qt::StringLiterals;

namespace testing_support {

std::optional<XWindowState> xWindowState(std::uint64_t xid, const QString &display)
{
    // A zero id has no window to ask about, so xwininfo is not run.
    if (xid == 0)
        return std::nullopt;
    QStringList arguments {u"-id"_s, QString::number(xid)};
    // Without -display, xwininfo uses this process's DISPLAY.
    if (!display.isEmpty())
        arguments << u"-display"_s << display;
    QProcess info;
    info.start(u"xwininfo"_s, arguments);
    // A missing window, a failed run, or a run lasting beyond ten seconds all give no state rather
    // than a zeroed one.
    if (!info.waitForFinished(10000) || info.exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    // Reads the signed integer after "label:", so "Width: 640" gives 640. A label absent from the
    // output gives 0, so a partly parsed rectangle is still returned.
    auto number = [&text](const QString &label) {
        const QRegularExpression re(QRegularExpression::escape(label) + u":\\s*(-?\\d+)"_s);
        const auto m = re.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    XWindowState state;
    // Only the IsViewable map state counts; an unmapped window, or one with an unmapped ancestor,
    // reports another state.
    state.viewable = text.contains(u"Map State: IsViewable"_s);
    state.rect = QRect(number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
                       number(u"Width"_s), number(u"Height"_s));
    return state;
}

std::optional<QRect> viewableRect(platform::Hwnd hwnd)
{
    // Asks this process's own display, unlike waitPageShown, which uses the display given through
    // setEnvironment.
    const auto state = xWindowState(platform::windowOps::nativeId(hwnd));
    if (!state || !state->viewable)
        return std::nullopt;
    return state->rect;
}

bool viewable(platform::Hwnd hwnd)
{
    return viewableRect(hwnd).has_value();
}

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    // done is checked before the deadline, so a condition that already holds returns true even
    // when ms is 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The first call handles what is already queued. The second waits up to 20 ms for new
        // events, so the loop re-checks done about every 20 ms instead of spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QString switchOf(qint64 pid, const QString &name)
{
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. A process that has gone, or
    // cannot be read, gives an empty result.
    QFile file(u"/proc/%1/cmdline"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &arg : file.readAll().split('\0')) {
        const QString text = QString::fromLocal8Bit(arg);
        // Only the "name=value" form matches; a value given as the next argument is not found. The
        // first matching argument wins.
        if (!text.startsWith(name + u'='))
            continue;
        // name.size() + 1 skips the name and its '='.
        const QString value = text.mid(name.size() + 1);
        // Child command lines carry their values in Base64 behind "base64_".
        if (value.startsWith(u"base64_"_s))
            return QString::fromUtf8(QByteArray::fromBase64(value.mid(7).toLatin1()));
        return value;
    }
    return QString();
}

BoxSession::BoxSession(const QString &program)
    : BoxSession(program, {})
{
}

BoxSession::BoxSession(const QString &program, const QStringList &standinArguments)
    : m_standin(0, QString(), standinArguments)
    , m_program(program)
{
    if (!m_sandbox.isValid() || !m_standin.isRunning())
        return;
    m_hosts = m_standin.writeHostsIni(m_sandbox.path(u"hosts.ini"_s));
    // Set in this process's environment so that the main process and everything started afterwards
    // inherit it.
    qputenv("KORVATH_HOSTS", m_hosts.toLocal8Bit());
}

BoxSession::~BoxSession()
{
    // Extra instances go first, then the main process. Each gets up to ten seconds to be reaped
    // after the kill.
    for (auto &other : m_others) {
        other->kill();
        other->waitForFinished(10000);
    }
    if (m_box.state() != QProcess::NotRunning) {
        m_box.kill();
        m_box.waitForFinished(10000);
    }
    // Page processes end with their main window; one that does not is not left behind.
    for (const Page &page : pages())
        ::kill(pid_t(page.pid), SIGKILL);
    qunsetenv("KORVATH_HOSTS");
}

bool BoxSession::start(const QStringList &arguments)
{
    // Without a log file, both channels go to the test's output. With one, only standard error
    // goes to the file, so standard output still reaches the test.
    if (m_logFile.isEmpty()) {
        m_box.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        m_box.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_box.setStandardErrorFile(m_logFile);
    }
    // Overrides are laid over a copy of this process's environment, so the sandbox and hosts
    // variables still pass through. With no overrides, QProcess inherits the environment as it
    // stands at start.
    if (!m_environment.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : m_environment.keys())
            environment.insert(name, m_environment.value(name));
        m_box.setProcessEnvironment(environment);
    }
    m_box.start(m_program, arguments);
    return m_box.waitForStarted(30000);
}

void BoxSession::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
    // Remembered so that waitPageShown queries the same X display the main process was given.
    if (name == u"DISPLAY"_s)
        m_display = value;
}

QString BoxSession::makeProgramFolder(const QString &patcher)
{
    const QString folder = m_sandbox.path(u"program"_s);
    // Returns empty if the folder cannot be made or the Patcher link fails, for example because a
    // link from an earlier call already exists.
    if (!QDir().mkpath(folder) || !QFile::link(patcher, folder + u"/Patcher"_s))
        return {};
    // The library is looked for beside the main program. Its absence is not an error; only a
    // failed link is.
    const QString chromium = QFileInfo(m_program).absolutePath() + u"/libcefsimple.so"_s;
    if (QFileInfo::exists(chromium) && !QFile::link(chromium, folder + u"/libcefsimple.so"_s))
        return {};
    return folder;
}

platform::Hwnd BoxSession::waitOtherWindow(platform::Hwnd main, const QString &mainTitle,
                                           const std::function<bool(platform::Hwnd)> &accept,
                                           int ms)
{
    platform::Hwnd found = 0;
    waitUntil(
        [&] {
            // Reset each round. The last matching window in list order wins, and accept is asked
            // only about that one.
            found = 0;
            for (const auto &w : platform::msg::listWindows(pid())) {
                if (w.topLevel && w.visible && w.hwnd != main && w.text != u"TopVlm"_s
                    && w.text != mainTitle)
                    found = w.hwnd;
            }
            return found != 0 && accept(found);
        },
        ms);
    // Re-checks after the wait, so a timeout or a window that no longer satisfies accept gives 0.
    return found != 0 && accept(found) ? found : 0;
}

QProcess *BoxSession::startAnother(const QStringList &arguments)
{
    // Ownership goes to m_others so the destructor can kill the process. The returned pointer
    // stays valid as the vector grows, because unique_ptr keeps the object in place.
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(m_program, arguments);
    // On failure the process object is discarded and not tracked.
    if (!process->waitForStarted(30000))
        return nullptr;
    m_others.push_back(std::move(process));
    return m_others.back().get();
}

platform::Hwnd BoxSession::waitWindowOf(qint64 pid, const QString &title, int ms)
{
    platform::Hwnd found = 0;
    waitUntil(
        [&] {
            // found is not reset between rounds, so once a matching window has been seen it is
            // returned even if it later disappears.
            for (const auto &w : platform::msg::listWindows(pid)) {
                if (w.topLevel && w.text == title)
                    found = w.hwnd;
            }
            return found != 0;
        },
        ms);
    return found;
}

platform::Hwnd BoxSession::waitMainWindow(const QString &title, int ms)
{
    waitUntil(
        [&] {
            for (const auto &w : platform::msg::listWindows(pid())) {
                if (w.topLevel && w.text == title) {
                    m_main = w.hwnd;
                    return true;
                }
            }
            // A main process that has exited ends the wait early, and m_main then keeps its
            // earlier value, which is 0 on a first call.
            return m_box.state() == QProcess::NotRunning;
        },
        ms);
    return m_main;
}

std::vector<BoxSession::Page> BoxSession::pages() const
{
    std::vector<Page> out;
    // Excludes the test itself, the main process and every extra instance; anything else live on
    // the bus counts as a page process.
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : platform::msg::liveProcesses()) {
        bool mainProcess = pid == self || pid == m_box.processId();
        for (const auto &other : m_others)
            mainProcess = mainProcess || pid == other->processId();
        if (mainProcess)
            continue;
        // A process without the switch gets tab id -1. A non-numeric value becomes 0 through
        // toInt.
        const QString tab = switchOf(pid, u"--TABID"_s);
        // Each top-level window becomes its own Page, so one process can yield several entries
        // with the same tab id.
        for (const auto &w : platform::msg::listWindows(pid)) {
            if (w.topLevel)
                out.push_back(Page {pid, tab.isEmpty() ? -1 : tab.toInt(), w.hwnd});
        }
    }
    return out;
}

std::optional<BoxSession::Page> BoxSession::pageOfTab(int tabId) const
{
    // Each call re-lists processes and windows. When several pages share the tab id, the first one
    // found wins.
    for (const Page &page : pages()) {
        if (page.tabId == tabId)
            return page;
    }
    return std::nullopt;
}

std::optional<BoxSession::Page> BoxSession::waitPageShown(int tabId, int ms)
{
    std::optional<Page> found;
    waitUntil(
        [&] {
            // Looked up again every round, since the page process may appear or change while
            // waiting.
            found = pageOfTab(tabId);
            if (!found)
                return false;
            const auto state = xWindowState(platform::windowOps::nativeId(found->hwnd), m_display);
            return state && state->viewable;
        },
        ms);
    // On timeout, the last page looked up is returned even if it never became viewable; if no page
    // was found, nothing is returned.
    return found;
}

int BoxSession::close(int ms)
{
    // Needs waitMainWindow to have found the main window first. A failed post also gives -1.
    if (m_main == 0 || !platform::postMessage(m_main, platform::kWmClose, 0, 0))
        return -1;
    if (!m_box.waitForFinished(ms))
        return -1;
    // A crash or a kill gives -1, the same as not ending in time.
    return m_box.exitStatus() == QProcess::NormalExit ? m_box.exitCode() : -1;
}

} // namespace testing_support
