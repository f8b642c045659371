#pragma once

// What the stacking e2e tests share: a main window of the test process that hosts the stacking
// task, helper processes with one window each, and the real stacking order read from the X
// server.

#include "tests/box/ui/fakewindows.h"
#include "tests/support/sandbox.h"

#include "box/task/taskmessage.h"
#include "box/ui/taskzorder.h"
#include "box/ui/zorder.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "platform/x11/windows.h"

#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace testing_support {

using platform::Hwnd;
using platform::LParam;
using platform::UINT;
using platform::WParam;

// A box window in a process of its own (zorder_peer).
class PeerWindow final
{
public:
    explicit PeerWindow(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(ZORDER_PEER_PATH));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        waitFor([this] {
            while (m_process.canReadLine()) {
                const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
                if (parts.size() == 2 && parts[0] == "hwnd")
                    m_hwnd = parts[1].toLongLong();
            }
            return m_hwnd != 0 || m_process.state() == QProcess::NotRunning;
        });
    }
    ~PeerWindow() { kill(); }
    static std::unique_ptr<PeerWindow> view(Hwnd main)
    {
        return std::make_unique<PeerWindow>(
            QStringList {QStringLiteral("view"), QString::number(main)});
    }
    static std::unique_ptr<PeerWindow> dialog(Hwnd main, int layer, int level)
    {
        return std::make_unique<PeerWindow>(
            QStringList {QStringLiteral("dialog"), QString::number(main), QString::number(layer),
                         QString::number(level)});
    }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool ended() { return m_process.state() == QProcess::NotRunning; }
    Hwnd hwnd() const { return m_hwnd; }

private:
    QProcess m_process;
    Hwnd m_hwnd = 0;
};

// The main window: registers itself at layer 5, hands the stacking task messages to the task and
// keeps every message it receives.
class TestMainWindow final
    : public QWidget
    , public platform::MessageWindow
    , public ui::ZorderHost
{
public:
    struct Received
    {
        UINT msg;
        WParam wParam;
        LParam lParam;
    };

    explicit TestMainWindow(zorder::zorderwnd *stacking)
        : QWidget(nullptr, Qt::Window)
        , task(this, this, stacking)
    {
        setWindowTitle(QStringLiteral("zorder main"));
        setGeometry(40, 40, 900, 700);
    }
    ~TestMainWindow() override { task.Shutdown(); }

    void start()
    {
        show();
        task.Startup();
        platform::postMessage(hwnd(), 2104, WParam(hwnd()), zorder::makeKey(5, 0));
        platform::postMessage(hwnd(), 2106, 0, 0);
    }

    platform::LResult handleMessage(UINT msg, WParam wParam, LParam lParam) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_received.push_back({msg, wParam, lParam});
            if (msg == 2106)
                ++m_restacksAsked;
        }
        if (msg == zorder::kMsgDelayedTimer) {
            QTimer::singleShot(int(wParam), this, [this, lParam] { onTimer(lParam); });
            return 0;
        }
        const auto routed = base::RouteTaskInput(this, msg, wParam, lParam);
        return routed ? *routed : 0;
    }

    // How many of msg (with that wParam, unless any) arrived so far.
    std::size_t count(UINT msg, std::optional<WParam> wParam = std::nullopt) const
    {
        const std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_received.begin(), m_received.end(), [&](auto &r) {
            return r.msg == msg && (!wParam || r.wParam == *wParam);
        }));
    }
    // Posts a re-stack as a dialog would and waits until it and every re-stack asked before it
    // have reported (each reports 2156 or 2157 once).
    bool restack()
    {
        const std::size_t asked = restacksAsked() + 1;
        platform::postMessage(hwnd(), 2106, 0, 0);
        return waitFor([&] {
            const std::size_t now = restacksAsked();
            return now >= asked
                && count(zorder::kMsgModalOpen) + count(zorder::kMsgModalNone) >= now;
        });
    }
    std::size_t restacksAsked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_restacksAsked;
    }

    Hwnd zorderMainWindow() const override { return hwnd(); }
    Hwnd zorderHotView() const override { return hotView; }
    bool zorderBossHidden() const override { return false; }
    void zorderSetUpperTag(WParam) override { }
    void zorderAddTipAbove(Hwnd) override { }
    void zorderRemoveTipAbove(Hwnd) override { }
    void zorderSetTopDialog(Hwnd) override { }
    void zorderEnableChildren(bool enable) override { childrenEnabled = enable; }
    void zorderKillTimer(platform::TimerId) override { }

    bool isWindowVisible() const override { return isVisible(); }
    bool isWindowMinimized() const override { return isMinimized(); }
    bool isWindowEnabled() const override { return isEnabled(); }
    bool showWindow(int showCode) override
    {
        const bool was = isVisible();
        setVisible(showCode != platform::kSwHide);
        return was;
    }
    std::uint64_t nativeWindowId() const override { return internalWinId(); }

    Hwnd hotView = 0;
    bool childrenEnabled = true;
    task::CTaskZorder task;

private:
    void onTimer(LParam id)
    {
        if (id == LParam(task::kTimerRestack)) {
            {
                const std::lock_guard lock(m_mutex);
                ++m_restacksAsked;
            }
            task.OnRestackTimer();
        } else if (id == LParam(task::kTimerHideTracked) || id == LParam(task::kTimerShowTracked))
            task.OnTrackedTimer(id == LParam(task::kTimerShowTracked));
    }

    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::size_t m_restacksAsked = 0;
};

// The windows' places in the X server's real stacking order, the topmost first; a window that is
// not on screen is left out.
inline std::vector<Hwnd> stackedTopDown(std::initializer_list<Hwnd> windows)
{
    std::vector<std::pair<std::uint64_t, Hwnd>> ids;
    for (Hwnd hwnd : windows)
        ids.emplace_back(platform::windowOps::nativeId(hwnd), hwnd);
    std::vector<Hwnd> order;
    const std::vector<platform::x11::WindowId> stack = platform::x11::stackingOrder();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        for (const auto &[id, hwnd] : ids) {
            if (id == *it)
                order.push_back(hwnd);
        }
    }
    return order;
}

// Whether the windows lie directly on each other, the first on top, with nothing between them.
inline bool stackedDirectly(std::initializer_list<Hwnd> windows)
{
    std::vector<std::uint64_t> ids;
    for (Hwnd hwnd : windows)
        ids.push_back(platform::windowOps::nativeId(hwnd));
    const std::vector<platform::x11::WindowId> stack = platform::x11::stackingOrder();
    std::vector<std::uint64_t> topDown(stack.rbegin(), stack.rend());
    const auto at = std::search(topDown.begin(), topDown.end(), ids.begin(), ids.end());
    return at != topDown.end();
}

// A stacking service of the test's own and the bus in a private sandbox.
class StackingFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(platform::msg::startBus());
        stacking = std::make_unique<zorder::zorderwnd>(zorder::makeRealWindowSystem());
        main = std::make_unique<TestMainWindow>(stacking.get());
        main->start();
        ASSERT_TRUE(main->restack());
    }
    void TearDown() override
    {
        peers.clear();
        main.reset();
        stacking.reset();
        platform::msg::stopBus();
    }
    // A tab view, once it has registered.
    PeerWindow &view()
    {
        peers.push_back(PeerWindow::view(main->hwnd()));
        const Hwnd hwnd = peers.back()->hwnd();
        EXPECT_NE(hwnd, 0);
        EXPECT_TRUE(waitFor([&] { return main->count(2104, WParam(hwnd)) > 0; }));
        return *peers.back();
    }
    // A dialog stacked at layer/level, once it has registered and asked for its re-stack.
    PeerWindow &dialog(int layer, int level)
    {
        const std::size_t adds = main->count(2104);
        peers.push_back(PeerWindow::dialog(main->hwnd(), layer, level));
        const Hwnd hwnd = peers.back()->hwnd();
        EXPECT_TRUE(waitFor([&] { return main->count(2104, WParam(hwnd)) > 0; }));
        EXPECT_GT(main->count(2104), adds);
        return *peers.back();
    }

    Sandbox sandbox;
    std::unique_ptr<zorder::zorderwnd> stacking;
    std::unique_ptr<TestMainWindow> main;
    std::vector<std::unique_ptr<PeerWindow>> peers;
};

} // namespace testing_support
