// The notice pop-up under a window manager that keeps part of the screen for itself (a panel on
// the left, one at the bottom): the pop-up sits in the bottom-right corner of the work area the
// manager announces (_NET_WORKAREA), not of the screen. The program brings its own X server with
// openbox on it, so no other test on a shared display sees a window manager come and go.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/task/accountids.h"
#include "box/task/taskmessage.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "platform/text.h"
#include "tests/support/boxsession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

QString g_skipReason;

// Xvfb and openbox (with a 64-pixel margin on the left and 40 at the bottom) for the run.
class WindowManagerDisplay final
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        const QString openbox = QStandardPaths::findExecutable(u"openbox"_s);
        if (xvfb.isEmpty() || openbox.isEmpty() || !m_folder.isValid()) {
            g_skipReason = u"needs Xvfb and openbox (scripts/setup installs both)"_s;
            return false;
        }
        const QString config = m_folder.filePath(u"rc.xml"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>40</bottom><left>64</left><right>0</right></margins>
</openbox_config>
)") < 0)
            return false;
        file.close();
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
        m_manager.start(openbox, {u"--sm-disable"_s, u"--config-file"_s, config});
        if (!m_manager.waitForStarted(10000)) {
            g_skipReason = u"openbox did not start"_s;
            return false;
        }
        // The manager is in charge once it announces its work area.
        const bool managed = waitUntil(
            [] {
                QProcess xprop;
                xprop.start(u"xprop"_s, {u"-root"_s, u"_NET_WORKAREA"_s});
                xprop.waitForFinished(5000);
                return xprop.readAllStandardOutput().contains("= 64, 0, 1536, 1160");
            },
            30000);
        if (!managed)
            g_skipReason = u"openbox did not announce its work area"_s;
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

bool g_underWindowManager = false;

TEST(NoticeUnderWindowManager, PopUpSitsInTheBottomRightCornerOfTheWorkArea)
{
    if (!g_underWindowManager)
        GTEST_SKIP() << g_skipReason.toStdString();
    BoxSession box {QStringLiteral(KORVATH_PATH)};
    ASSERT_TRUE(box.ready());
    ASSERT_TRUE(box.standin().loadScenario(
        QJsonObject {{u"notices"_s,
                      QJsonObject {{u"1001"_s,
                                    QJsonObject {{u"rc"_s, u"0"_s},
                                                 {u"time"_s, u"2"_s},
                                                 {u"id"_s, u"801"_s},
                                                 {u"notice_type"_s, u"text"_s}}}}}}));
    ASSERT_TRUE(box.start());
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    ASSERT_NE(main, 0);
    const QString b64uid = platform::text::base64EncodeText(u"1001"_s);
    base::SendTaskCommand(main, 0, task::ids::kLoginMainAccount,
                          uR"({"token":"jeton","name":"%1","type":"%2","uid":"%3"})"_s.arg(
                              platform::text::base64EncodeText(u"oyuncu"_s),
                              platform::text::base64EncodeText(u"vlm"_s), b64uid));

    // The X server's view of the pop-up: 320 x 200, its corner at the work area's.
    std::optional<testing_support::XWindowState> popUp;
    const bool placed = waitUntil(
        [&] {
            for (const auto &w : platform::msg::listWindows(box.pid())) {
                const auto state
                    = testing_support::xWindowState(platform::windowOps::nativeId(w.hwnd));
                if (w.topLevel && state && state->viewable && state->rect.size() == QSize(320, 200))
                    popUp = state;
            }
            return popUp.has_value();
        },
        30000);
    ASSERT_TRUE(placed);
    EXPECT_EQ(popUp->rect.topLeft(), QPoint(64 + 1536 - 350, 1160 - 200));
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
