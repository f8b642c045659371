// The companion tool's place from its uninstall entry, its commands, and the removal schedule of
// its installer.
#include "box/tools/companiontool.h"
#include "box/tools/speedup.h"
#include "box/tools/tooldownload.h"

#include "platform/registry.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using platform::registry::Hive;

TEST(CompanionTool, ToolPathFromTheUninstallString)
{
    testing_support::Sandbox sandbox;
    // KORVATH_DRIVES maps drive C to the root /drives/c, so "C:\Tool\..." and the lower-case
    // "c:/Tool/..." are both expected under /drives/c. Drive D has no entry, which is why its case
    // expects an empty path.
    qputenv("KORVATH_DRIVES", "C=/drives/c");
    // Each case pairs an uninstall string with the path companionToolPath should give. The quoted
    // form with a trailing "/S" and the mixed-case uninstaller name are expected to give the same
    // ZQStart.exe beside it.
    struct Case
    {
        QString value;
        QString tool;
    };
    const std::vector<Case> cases {
        {u"C:\\Program Files\\Tool\\ZQunInstall.exe"_s,
         u"/drives/c/Program Files/Tool/ZQStart.exe"_s},
        {u"\"C:\\Tool\\ZQunInstall.exe\" /S"_s, u"/drives/c/Tool/ZQStart.exe"_s},
        {u"c:/Tool/zqUNinstall.exe"_s, u"/drives/c/Tool/ZQStart.exe"_s},
        {u"/opt/tool/ZQunInstall.exe"_s, u"/opt/tool/ZQStart.exe"_s},
        // A drive the machine has no root for, a relative folder, no uninstaller, no folder.
        {u"D:\\Tool\\ZQunInstall.exe"_s, QString()},
        {u"tool\\ZQunInstall.exe"_s, QString()},
        {u"/opt/tool/uninstall.exe"_s, QString()},
        {u"ZQunInstall.exe"_s, QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tools::companionToolPath(c.value), c.tool) << c.value.toStdString();
    // The mapping is removed at the end so later tests in this process do not inherit it.
    // EXPECT_EQ does not abort, so this line is always reached.
    qunsetenv("KORVATH_DRIVES");
}

// installedCompanionTool is expected to stay empty until the folder named by the uninstall entry
// holds a regular file ZQStart.exe. No entry, a missing file, and a directory of that name each
// give an empty result.
TEST(CompanionTool, InstalledOnlyWhenTheEntryNamesARegularFile)
{
    testing_support::Sandbox sandbox;
    EXPECT_TRUE(tools::installedCompanionTool().isEmpty()) << "no entry";

    const QString folder = sandbox.path(u"tool"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, tools::companionUninstallKey(),
                                              u"UninstallString"_s,
                                              folder + u"/ZQunInstall.exe"_s));
    EXPECT_TRUE(tools::installedCompanionTool().isEmpty()) << "the folder has no tool";

    ASSERT_TRUE(QDir().mkpath(folder + u"/ZQStart.exe"_s));
    EXPECT_TRUE(tools::installedCompanionTool().isEmpty()) << "a folder is no tool";
    // The directory is removed so a regular file can be created at the same path.
    ASSERT_TRUE(QDir(folder).rmdir(u"ZQStart.exe"_s));

    QFile tool(folder + u"/ZQStart.exe"_s);
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    // An empty file is enough: only its kind, a regular file, is checked, not its content.
    EXPECT_EQ(tools::installedCompanionTool(), folder + u"/ZQStart.exe"_s);
}

TEST(CompanionTool, CommandsAndTheirQuestions)
{
    struct Case
    {
        int code;
        QStringList arguments;
        int question;
    };
    // Codes 0, 1 and 2 select the clean, speed-up and net-test commands, each with its own select
    // switch, the same channel argument, and its own failure question line.
    const std::vector<Case> cases {
        {0, {u"/clean"_s, u"/select2"_s, u"/channel=100"_s}, 98},
        {1, {u"/speedup"_s, u"/select1"_s, u"/channel=100"_s}, 97},
        {2, {u"/nettest"_s, u"/select4"_s, u"/channel=100"_s}, 99},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tools::companionArguments(c.code), c.arguments) << c.code;
        EXPECT_EQ(tools::failureQuestionLine(c.code), c.question) << c.code;
    }
    // Codes outside 0 to 2 give a result that tests false, both above (3) and below (-1).
    EXPECT_FALSE(tools::companionArguments(3));
    EXPECT_FALSE(tools::companionArguments(-1));
}

TEST(SpeedUpGain, NeverClaimsWhatWasNotFreed)
{
    struct Case
    {
        tools::MemoryShare before;
        tools::MemoryShare after;
        int gain;
    };
    // The cases are {held, total} KiB. 500 to 250 of 1000 is a 25-point gain. 500 to 491 frees 9
    // KiB, 0.9 of a point, so it reports 0. Growth never turns negative, and a total of 0 gives 0
    // instead of dividing by zero.
    const std::vector<Case> cases {
        {{500, 1000}, {500, 1000}, 0}, // nothing freed: 0, not a made-up 1
        {{500, 1000}, {600, 1000}, 0}, // grew meanwhile
        {{500, 1000}, {250, 1000}, 25}, {{500, 1000}, {491, 1000}, 0}, // under a point
        {{500, 0}, {0, 0}, 0}, // the machine's memory unknown
    };
    for (const Case &c : cases)
        EXPECT_EQ(tools::gainPercent(c.before, c.after), c.gain)
            << c.before.heldKiB << " -> " << c.after.heldKiB;
}

TEST(InstallerRemoval, WaitsForTheWindowThenBacksOffTwoToTwentySeconds)
{
    testing_support::Sandbox sandbox;
    // A folder where the installer should be cannot be deleted as a file: every attempt fails.
    const QString file = sandbox.path(u"123.exe"_s);
    // A directory at the installer's path makes every deletion attempt fail.
    ASSERT_TRUE(QDir().mkpath(file));

    int polls = 0;
    std::vector<std::chrono::milliseconds> pauses;
    // The second argument is polled for whether the window has gone, and here says so from its
    // third call on. The third receives each pause and returns whether to keep going.
    const bool gone = tools::removeWhenDone(
        file, [&] { return ++polls > 2; },
        [&](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            return true;
        });
    EXPECT_FALSE(gone);
    // One 1 s pause for each of the two polls that said "not yet", then ten back-off pauses rising
    // by 2 s (2, 4, ..., 20). After the last, removeWhenDone gives up and returns false.
    std::vector<std::chrono::milliseconds> expected {1s, 1s};
    for (int seconds = 2; seconds <= 20; seconds += 2)
        expected.push_back(std::chrono::seconds(seconds));
    EXPECT_EQ(pauses, expected);

    // Deletable: gone at the first attempt, no back-off; a stop ends the wait for the window.
    ASSERT_TRUE(QDir().rmdir(file));
    // The folder is replaced by an empty file, which can be deleted.
    QFile(file).open(QIODevice::WriteOnly);
    pauses.clear();
    EXPECT_TRUE(tools::removeWhenDone(
        file, [] { return true; },
        [&](auto pause) {
            pauses.push_back(pause);
            return true;
        }));
    EXPECT_TRUE(pauses.empty());
    QFile(file).open(QIODevice::WriteOnly);
    // The window is never gone and the pause callback refuses to wait, so removeWhenDone returns
    // false without deleting.
    EXPECT_FALSE(tools::removeWhenDone(
        file, [] { return false; }, [](auto) { return false; }));
    EXPECT_TRUE(QFile::exists(file)) << "stopped before the window went";
}

} // namespace
