// The stacking service under a window manager, which stacks the frames and must be asked to
// restack. The program brings its own X server with openbox on it, so no other test on a shared
// display sees a window manager come and go.

#include "tests/box/ui/zordere2e.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using namespace testing_support;

namespace {

bool g_underWindowManager = false;
QString g_skipReason;

// Xvfb and openbox for the life of the run.
class WindowManagerDisplay final
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            g_skipReason = QStringLiteral("needs Xvfb and openbox (scripts/setup installs both)");
            return false;
        }
        // The server picks a free display and writes its number to standard output.
        m_server.start(xvfb,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000) || !m_server.waitForReadyRead(20000)) {
            g_skipReason = QStringLiteral("Xvfb did not start");
            return false;
        }
        const QByteArray display = ':' + m_server.readLine().trimmed();
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_manager.waitForStarted(10000)) {
            g_skipReason = QStringLiteral("openbox did not start");
            return false;
        }
        // The manager is in charge once the root names its check window.
        const bool managed = waitFor(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                xprop.waitForFinished(5000);
                return xprop.readAllStandardOutput().contains("window id");
            },
            std::chrono::seconds(30));
        if (!managed)
            g_skipReason = QStringLiteral("openbox did not take over the display");
        return managed;
    }
    ~WindowManagerDisplay()
    {
        for (QProcess *process : {&m_manager, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

private:
    QProcess m_server;
    QProcess m_manager;
};

class StackingUnderWindowManager : public StackingFixture
{
protected:
    void SetUp() override
    {
        if (!g_underWindowManager)
            GTEST_SKIP() << g_skipReason.toStdString();
        StackingFixture::SetUp();
    }
};

TEST_F(StackingUnderWindowManager, ModalDialogAboveItsViewAboveTheMainWindow)
{
    PeerWindow &owner = view();
    PeerWindow &other = view();
    main->hotView = owner.hwnd();
    PeerWindow &modal = dialog(3, 1);
    ASSERT_NE(modal.hwnd(), 0);

    main->hotView = other.hwnd();
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] {
        return stackedTopDown({main->hwnd(), other.hwnd()})
            == std::vector<Hwnd> {other.hwnd(), main->hwnd()};
    }));

    main->hotView = owner.hwnd();
    // As a tab switch does: the view is shown, and once the manager has it on screen again the
    // re-stack follows.
    platform::windowOps::show(owner.hwnd(), platform::kSwShow);
    ASSERT_TRUE(waitFor([&] { return stackedTopDown({owner.hwnd()}).size() == 1; }));
    ASSERT_TRUE(main->restack());
    // The manager keeps the anchor (a tool window of the main window's process) above the main
    // window; the windows one sees lie in order, the dialog directly on its view.
    EXPECT_TRUE(waitFor([&] {
        return stackedTopDown({modal.hwnd(), owner.hwnd(), other.hwnd(), main->hwnd()})
            == std::vector<Hwnd> {modal.hwnd(), owner.hwnd(), main->hwnd(), other.hwnd()};
    })) << "top down: "
        << ::testing::PrintToString(stackedTopDown(
               {modal.hwnd(), owner.hwnd(), other.hwnd(), main->hwnd(), main->task.Anchor()}));
    EXPECT_TRUE(stackedDirectly({modal.hwnd(), owner.hwnd()}));
}

} // namespace

int main(int argc, char **argv)
{
    // The display comes first: the application connects to it. Listing the tests needs none.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    auto display = std::make_unique<WindowManagerDisplay>();
    g_underWindowManager = !listing && display->start();
    if (!g_underWindowManager)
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
