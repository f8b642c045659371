// A task command sent by another process (korvath-msg acting as a page process) reaches the
// owner's handler with the sender's handle, and its result goes back.

#include "tests/box/task/tasktestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "platform/msg/bus.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TaskCommandAcrossProcesses, ReachesTheHandlerWithTheSender)
{
    testing_support::Sandbox sandbox;
    std::vector<testing_support::RecordingTask::Call> log;
    {
        testing_support::TaskOwner mainWindow;
        (new testing_support::RecordingTask(&mainWindow, 1184, 1190, &log))
            ->RegisterTaskRanges(1184, 1184, 1186, 1190);

        QProcess page;
        page.start(QStringLiteral(KORVATH_MSG_PATH),
                   {u"copydata"_s, QString::number(mainWindow.hwnd()), u"1186"_s,
                    u"{\"url\":\"http://127.0.0.1/ğ\"}"_s, u"123456789"_s});
        ASSERT_TRUE(testing_support::waitFor([&] { return page.state() == QProcess::NotRunning; }));
        EXPECT_EQ(page.readAllStandardOutput().trimmed(), "101186");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].command);
        EXPECT_EQ(log[0].text, u"{\"url\":\"http://127.0.0.1/ğ\"}"_s);
        EXPECT_EQ(log[0].sender, 123456789);
    }
    base::ReleaseAllTasks();
    platform::msg::stopBus();
}
